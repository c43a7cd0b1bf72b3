// Typed wrappers of the credential-store commands (Secret Service on this platform).
import { invoke } from "../ipc";

export const nativeSecrets = {
  get: (service: string, account: string) => invoke<unknown>("secrets_get", { service, account }),
  /** One answer per account, in order. */
  getAll: (service: string, accounts: string[]) => invoke<unknown>("secrets_get_all", { service, accounts }),
  set: (service: string, account: string, password: string) => invoke<null>("secrets_set", { service, account, password }),
  delete: (service: string, account: string) => invoke<null>("secrets_delete", { service, account }),
} as const;
