// The ipc module as unit tests see it: every call goes to the shared fake native side.
// Use with: vi.mock("<path to>/ipc", () => import("<path to>/lib/testing/mock-ipc")).
import type { InvokeArgs, InvokeOptions } from "../../ipc";
import { FakeChannel, sharedNative } from "./fake-native";

export { CHANNEL_PREFIX } from "./fake-native";

const ipc = sharedNative.window();

/** A page channel; the fake native side sends to it with `sharedNative.send(handle, message)`. */
export class Channel<T = unknown> extends FakeChannel<T> {
  constructor(onmessage?: (message: T) => void) {
    super(sharedNative, onmessage);
  }
}

export const invoke = <T>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> => sharedNative.call<T>(cmd, args, options);
export const listen = ipc.listen;
export const emit = ipc.emit;
