// The few own widgets every view is built from.
export * from "./app-logo";
export * from "./badge";
export * from "./button";
export * from "./input";
export * from "./kbd";
export * from "./kept-layer";
export * from "./popover";
export * from "./scroll-area";
export * from "./spinner";
export * from "./tooltip";
export * from "./focus-return";
export * from "./use-mounted";
export * from "./lazy-view";
export * from "./use-busy-action";
// Not the dialogs (./alert-dialog): only views loaded later ask for them, and a re-export here
// would put their code into the first load of every page.
