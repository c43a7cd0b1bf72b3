// Typed wrappers of the WSL commands. Apart from `native` because the workspace store, which
// `native` reads for every call's environment, uses them itself.
import { invoke } from "../ipc";

/** One entry of the distribution listing. */
export interface WslDistro {
  name: string;
  default: boolean;
  running: boolean;
}

export const nativeWsl = {
  listDistros: () => invoke<WslDistro[]>("wsl_list_distros"),
  /** The home folder of a distribution. */
  home: (distro: string) => invoke<string>("wsl_home", { distro }),
} as const;
