// The few own widgets every view is built from.
export * from "./alert-dialog";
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
