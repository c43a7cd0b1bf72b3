// The native commands behind theme files. The files are always on the local machine, so no
// workspace environment is sent.
import { invoke } from "../ipc";
import { nativePath } from "../lib/native-plugins";
import type { FileReadResult, ThemeFileSystem } from "./theme-files";

export const nativeThemeFileSystem: ThemeFileSystem = {
  appConfigDir: () => nativePath.resolveDirectory("appConfig"),
  join: (segments) => nativePath.join(segments),
  stat: (path) => invoke("fs_stat", { path }),
  createDir: async (path) => {
    await invoke("fs_create_dir", { path });
  },
  writeFile: async (path, content, source) => {
    await invoke("fs_write_file", { path, content, source });
  },
  readFile: (path) => invoke<FileReadResult>("fs_read_file", { path }),
  remove: async (path) => {
    await invoke("fs_delete", { path });
  },
};
