// The native commands behind theme files. The files are always on the local machine, so the
// local workspace is sent whatever workspace the window uses.
import { native } from "../lib/native";
import { nativePath } from "../lib/native-plugins";
import { LOCAL_WORKSPACE_ENV } from "../lib/workspace-store";
import type { ThemeFileSystem } from "./theme-file-system";

const workspace = LOCAL_WORKSPACE_ENV;

export const nativeThemeFileSystem: ThemeFileSystem = {
  appConfigDir: () => nativePath.resolveDirectory("appConfig"),
  join: (segments) => nativePath.join(segments),
  stat: (path) => native.fsStat({ path, workspace }),
  createDir: async (path) => {
    await native.fsCreateDir({ path, workspace });
  },
  writeFile: async (path, content, source) => {
    await native.fsWriteFile({ path, content, source, workspace });
  },
  readFile: (path) => native.fsReadFile({ path, workspace }),
  remove: async (path) => {
    await native.fsDelete({ path, workspace });
  },
};
