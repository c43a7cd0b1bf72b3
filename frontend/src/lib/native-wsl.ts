// The WSL distributions: their listing, kept in the workspace store, and a distribution's home.
// Apart from the store, which the wrappers read for every call's environment.
import { native } from "./native";
import type { WslDistro } from "./native-types";
import { errorText } from "./utils";
import { workspaceStore } from "./workspace-store";

/** Lists the distributions into the store; never rejects (a failure leaves an empty list and `error`). */
export async function refreshWslDistros(): Promise<WslDistro[]> {
  const set = workspaceStore.setState;
  set({ loading: true, error: null });
  try {
    const distros = await native.wslListDistros();
    set({ distros, loading: false });
    return distros;
  } catch (error) {
    set({ distros: [], loading: false, error: errorText(error, String(error)) });
    return [];
  }
}

/** The home folder of a WSL distribution. */
export function wslHome(distro: string): Promise<string> {
  return native.wslHome({ distro });
}
