// Actions: the key bindings table, the registry of what the window can do, and the dispatcher.
export * from "./binding";
export * from "./dispatch";
export * from "./features";
export * from "./registry";
export * from "./table";
export * from "./use-binding";
export * from "./owned-keys";
