// The update check and the version rules it stands on.
export * from "./updater";
export * from "./use-updater";
export * from "./version";
export * from "./install-commands";
