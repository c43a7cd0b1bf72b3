// The views of the tab list: tab bar, file tab strip, quick switcher, terminal and content hosts.
export * from "./tab-strip";
export { TabIcon, tabIcon } from "./tab-icon";
export { AllTabsMenu, RenameInput, TabBar, gapAt, type TabBarProps } from "./TabBar";
export { NewTabMenu } from "./NewTabMenu";
export { FileTabStrip, terminalToReturnTo, type FileTabStripProps } from "./FileTabStrip";
export { QuickTabSwitcher, stepQuickSwitch } from "./QuickTabSwitcher";
export { quickSwitchStore, stepSwitch, switcherOrder, switchTarget } from "./quick-switch";
export { PANE_DRAG_TYPE, TerminalHost, noteLeafCwd, noteLeafExit, type TerminalHostProps } from "./TerminalHost";
export { ContentHost, LAYER_OF_KIND, type ContentHostProps, type LayerName, type LayerProps } from "./ContentHost";
