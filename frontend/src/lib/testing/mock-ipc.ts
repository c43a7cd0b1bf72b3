// The ipc module as unit tests see it: every call goes to the shared fake native side.
// Use with: vi.mock("<path to>/ipc", () => import("<path to>/lib/testing/mock-ipc")).
import { sharedNative } from "./fake-native";

const ipc = sharedNative.window();

export const invoke = <T>(cmd: string, args?: Record<string, unknown>): Promise<T> => ipc.invoke<T>(cmd, args);
export const listen = ipc.listen;
export const emit = ipc.emit;
