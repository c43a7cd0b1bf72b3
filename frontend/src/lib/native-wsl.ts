// The WSL distribution listing's entry. Apart from `native` because the workspace store, which
// `native` reads for every call's environment, uses the WSL commands itself.

/** One entry of the distribution listing. */
export interface WslDistro {
  name: string;
  default: boolean;
  running: boolean;
}
