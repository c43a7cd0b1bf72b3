// The main window's tabs, panes and the store that holds them.
export * from "../../panes/types";
export * from "../../panes/pane-tree";
export * from "./labels";
export * from "./derive";
export { neighbourOf, barTabsOf, allLeafIds, type WorkbenchCore, type TabPatch, type GitDiffSpec, type CommitFileSpec } from "./tab-ops";
export {
  createWorkbenchStore,
  initWorkbenchTabs,
  workbenchTabs,
  useWorkbenchTabs,
  type WorkbenchActions,
  type WorkbenchOptions,
  type WorkbenchState,
  type WorkbenchStore,
} from "./store";
export * from "./handles";
export { paneDragStore, usePaneDrag, dropZone, type PaneDragState } from "./pane-drag-store";
export { recentTabsStore, trackRecentTabs, touchRecent, useRecentTabs } from "./recent-tabs";
export { NewFileDialog, newFilePath, type NewFileDialogProps } from "./NewFileDialog";
export { openPath, openPathAtLine } from "./open-path";
