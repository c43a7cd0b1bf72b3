// The page's only door to the native side.
export { Channel, CHANNEL_PREFIX } from "./channel";
export { pageLabel, type ConnectionInfo } from "./connection";
export { emit, emitTo, listen, once, type EventCallback, type ListenOptions, type TavroEvent, type UnlistenFn } from "./event";
export { invoke, type InvokeArgs, type InvokeOptions } from "./invoke";
export { loopbackToken } from "./token";
