// Generated from the plugin commands' argument declarations by `make commands-ts`: do
// not edit. The test CommandsTs.PluginWrappersAreCurrent fails while it is stale.
import { invoke } from "../ipc";
import type { Channel } from "../ipc";
import type { PluginResult } from "./plugin-results";

export type ClipboardManagerReadTextArgs = {
  selection: "clipboard" | "primary";
};

export type ClipboardManagerWriteTextArgs = {
  selection: "clipboard" | "primary";
  text: string;
};

export type EventEmitArgs = {
  event: string;
  payload?: unknown | null;
};

export type EventEmitToArgs = {
  target: string;
  event: string;
  payload?: unknown | null;
};

export type ImageFromBytesArgs = {
  bytes: number[];
};

export type ImageFromPathArgs = {
  path: string;
};

export type ImageNewArgs = {
  rgba: number[];
  width: number;
  height: number;
};

export type ImageRgbaArgs = {
  rid: number;
};

export type ImageSizeArgs = {
  rid: number;
};

export type MenuGetArgs = {
  rid: number;
  kind: string;
  id: string;
};

export type MenuIsCheckedArgs = {
  rid: number;
  kind: string;
};

export type MenuIsEnabledArgs = {
  rid: number;
  kind: string;
};

export type MenuItemsArgs = {
  rid: number;
  kind: string;
};

export type MenuRemoveAtArgs = {
  rid: number;
  kind: string;
  position: number;
};

export type MenuSetAcceleratorArgs = {
  rid: number;
  kind: string;
  accelerator?: string | null;
};

export type MenuSetAsHelpMenuForNsappArgs = {
  rid: number;
  kind: string;
};

export type MenuSetAsWindowsMenuForNsappArgs = {
  rid: number;
  kind: string;
};

export type MenuSetCheckedArgs = {
  rid: number;
  kind: string;
  checked: boolean;
};

export type MenuSetEnabledArgs = {
  rid: number;
  kind: string;
  enabled: boolean;
};

export type MenuSetIconArgs = {
  rid: number;
  kind: string;
  icon?: number | null;
};

export type MenuSetTextArgs = {
  rid: number;
  kind: string;
  text: string;
};

export type MenuTextArgs = {
  rid: number;
  kind: string;
};

export type NotificationCancelArgs = {
  notifications: unknown;
};

export type NotificationDeleteChannelArgs = {
  id: string;
};

export type NotificationNotifyArgs = {
  options: unknown;
};

export type NotificationRegisterListenerArgs = {
  event: string;
  handler: Channel<any>;
};

export type NotificationShowArgs = {
  options: unknown;
};

export type OpenerOpenUrlArgs = {
  url: string;
  with?: unknown | null;
};

export type OpenerRevealItemInDirArgs = {
  paths?: string[] | null;
  path: string;
};

export type PathBasenameArgs = {
  path: string;
  ext?: string | null;
};

export type PathDirnameArgs = {
  path: string;
};

export type PathExtnameArgs = {
  path: string;
};

export type PathIsAbsoluteArgs = {
  path: string;
};

export type PathJoinArgs = {
  paths: string[];
};

export type PathNormalizeArgs = {
  path: string;
};

export type PathResolveArgs = {
  paths: string[];
};

export type PathResolveDirectoryArgs = {
  directory: string;
  path?: string | null;
};

export type ProcessExitArgs = {
  code?: number | null;
};

export type ResourcesCloseArgs = {
  rid: number;
};

export type StoreClearArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreDeleteArgs = {
  rid?: number | null;
  path?: string | null;
  key: string;
};

export type StoreEntriesArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreGetArgs = {
  rid?: number | null;
  path?: string | null;
  key: string;
};

export type StoreGetStoreArgs = {
  path: string;
};

export type StoreHasArgs = {
  rid?: number | null;
  path?: string | null;
  key: string;
};

export type StoreKeysArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreLengthArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreLoadArgs = {
  path: string;
  options?: unknown | null;
};

export type StoreReloadArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreResetArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreSaveArgs = {
  rid?: number | null;
  path?: string | null;
};

export type StoreSetArgs = {
  rid?: number | null;
  path?: string | null;
  key: string;
  value: unknown;
};

export type StoreValuesArgs = {
  rid?: number | null;
  path?: string | null;
};

export type TrayGetByIdArgs = {
  id: string;
};

export type TrayRemoveByIdArgs = {
  id: string;
};

export type TraySetIconArgs = {
  rid: number;
  icon?: number | null;
};

export type TraySetIconAsTemplateArgs = {
  rid: number;
  asTemplate: boolean;
};

export type TraySetIconWithAsTemplateArgs = {
  rid: number;
  icon?: number | null;
  asTemplate: boolean;
};

export type TraySetShowMenuOnLeftClickArgs = {
  rid: number;
  onLeft: boolean;
};

export type TraySetTempDirPathArgs = {
  rid: number;
  path?: string | null;
};

export type TraySetTitleArgs = {
  rid: number;
  title?: string | null;
};

export type TraySetTooltipArgs = {
  rid: number;
  tooltip?: string | null;
};

export type TraySetVisibleArgs = {
  rid: number;
  visible: boolean;
};

export type UpdaterDownloadArgs = {
  onEvent?: Channel<any> | null;
};

export type UpdaterDownloadAndInstallArgs = {
  onEvent?: Channel<any> | null;
};

export type WindowStateRestoreStateArgs = {
  label: string;
  flags?: number | null;
};

export type WindowStateSaveWindowStateArgs = {
  flags?: number | null;
};

export type WindowAvailableMonitorsArgs = {
  label?: string | null;
};

export type WindowCloseArgs = {
  label?: string | null;
};

export type WindowCurrentMonitorArgs = {
  label?: string | null;
};

export type WindowDestroyArgs = {
  label?: string | null;
};

export type WindowHideArgs = {
  label?: string | null;
};

export type WindowInnerPositionArgs = {
  label?: string | null;
};

export type WindowInnerSizeArgs = {
  label?: string | null;
};

export type WindowIsAlwaysOnTopArgs = {
  label?: string | null;
};

export type WindowIsClosableArgs = {
  label?: string | null;
};

export type WindowIsDecoratedArgs = {
  label?: string | null;
};

export type WindowIsEnabledArgs = {
  label?: string | null;
};

export type WindowIsFocusedArgs = {
  label?: string | null;
};

export type WindowIsFullscreenArgs = {
  label?: string | null;
};

export type WindowIsMaximizableArgs = {
  label?: string | null;
};

export type WindowIsMaximizedArgs = {
  label?: string | null;
};

export type WindowIsMinimizableArgs = {
  label?: string | null;
};

export type WindowIsMinimizedArgs = {
  label?: string | null;
};

export type WindowIsResizableArgs = {
  label?: string | null;
};

export type WindowIsVisibleArgs = {
  label?: string | null;
};

export type WindowMaximizeArgs = {
  label?: string | null;
};

export type WindowMinimizeArgs = {
  label?: string | null;
};

export type WindowOuterPositionArgs = {
  label?: string | null;
};

export type WindowOuterSizeArgs = {
  label?: string | null;
};

export type WindowPrimaryMonitorArgs = {
  label?: string | null;
};

export type WindowScaleFactorArgs = {
  label?: string | null;
};

export type WindowSetBackgroundColorArgs = {
  label?: string | null;
  value: string;
};

export type WindowSetFocusArgs = {
  label?: string | null;
};

export type WindowSetTitleArgs = {
  label?: string | null;
  value: string;
};

export type WindowShowArgs = {
  label?: string | null;
};

export type WindowStartDraggingArgs = {
  label?: string | null;
};

export type WindowThemeArgs = {
  label?: string | null;
};

export type WindowTitleArgs = {
  label?: string | null;
};

export type WindowToggleMaximizeArgs = {
  label?: string | null;
};

export type WindowUnmaximizeArgs = {
  label?: string | null;
};

export type WindowUnminimizeArgs = {
  label?: string | null;
};

/** The "plugin:app|…" commands. */
export const appPlugin = {
  bundleType: () => invoke<PluginResult<"plugin:app|bundle_type">>("plugin:app|bundle_type"),
  identifier: () => invoke<PluginResult<"plugin:app|identifier">>("plugin:app|identifier"),
  name: () => invoke<PluginResult<"plugin:app|name">>("plugin:app|name"),
  registerListener: () => invoke<PluginResult<"plugin:app|register_listener">>("plugin:app|register_listener"),
  removeListener: () => invoke<PluginResult<"plugin:app|remove_listener">>("plugin:app|remove_listener"),
  shellVersion: () => invoke<PluginResult<"plugin:app|shell_version">>("plugin:app|shell_version"),
  supportsMultipleWindows: () => invoke<PluginResult<"plugin:app|supports_multiple_windows">>("plugin:app|supports_multiple_windows"),
  version: () => invoke<PluginResult<"plugin:app|version">>("plugin:app|version"),
} as const;

/** The "plugin:autostart|…" commands. */
export const autostartPlugin = {
  disable: () => invoke<PluginResult<"plugin:autostart|disable">>("plugin:autostart|disable"),
  enable: () => invoke<PluginResult<"plugin:autostart|enable">>("plugin:autostart|enable"),
  isEnabled: () => invoke<PluginResult<"plugin:autostart|is_enabled">>("plugin:autostart|is_enabled"),
} as const;

/** The "plugin:clipboard-manager|…" commands. */
export const clipboardManagerPlugin = {
  readText: (args: ClipboardManagerReadTextArgs) =>
    invoke<PluginResult<"plugin:clipboard-manager|read_text">>("plugin:clipboard-manager|read_text", args),
  writeText: (args: ClipboardManagerWriteTextArgs) =>
    invoke<PluginResult<"plugin:clipboard-manager|write_text">>("plugin:clipboard-manager|write_text", args),
} as const;

/** The "plugin:event|…" commands. */
export const eventPlugin = {
  emit: (args: EventEmitArgs) =>
    invoke<PluginResult<"plugin:event|emit">>("plugin:event|emit", args),
  emitTo: (args: EventEmitToArgs) =>
    invoke<PluginResult<"plugin:event|emit_to">>("plugin:event|emit_to", args),
} as const;

/** The "plugin:image|…" commands. */
export const imagePlugin = {
  fromBytes: (args: ImageFromBytesArgs) =>
    invoke<PluginResult<"plugin:image|from_bytes">>("plugin:image|from_bytes", args),
  fromPath: (args: ImageFromPathArgs) =>
    invoke<PluginResult<"plugin:image|from_path">>("plugin:image|from_path", args),
  new: (args: ImageNewArgs) =>
    invoke<PluginResult<"plugin:image|new">>("plugin:image|new", args),
  rgba: (args: ImageRgbaArgs) =>
    invoke<PluginResult<"plugin:image|rgba">>("plugin:image|rgba", args),
  size: (args: ImageSizeArgs) =>
    invoke<PluginResult<"plugin:image|size">>("plugin:image|size", args),
} as const;

/** The "plugin:menu|…" commands. */
export const menuPlugin = {
  get: (args: MenuGetArgs) =>
    invoke<PluginResult<"plugin:menu|get">>("plugin:menu|get", args),
  isChecked: (args: MenuIsCheckedArgs) =>
    invoke<PluginResult<"plugin:menu|is_checked">>("plugin:menu|is_checked", args),
  isEnabled: (args: MenuIsEnabledArgs) =>
    invoke<PluginResult<"plugin:menu|is_enabled">>("plugin:menu|is_enabled", args),
  items: (args: MenuItemsArgs) =>
    invoke<PluginResult<"plugin:menu|items">>("plugin:menu|items", args),
  removeAt: (args: MenuRemoveAtArgs) =>
    invoke<PluginResult<"plugin:menu|remove_at">>("plugin:menu|remove_at", args),
  setAccelerator: (args: MenuSetAcceleratorArgs) =>
    invoke<PluginResult<"plugin:menu|set_accelerator">>("plugin:menu|set_accelerator", args),
  setAsHelpMenuForNsapp: (args: MenuSetAsHelpMenuForNsappArgs) =>
    invoke<PluginResult<"plugin:menu|set_as_help_menu_for_nsapp">>("plugin:menu|set_as_help_menu_for_nsapp", args),
  setAsWindowsMenuForNsapp: (args: MenuSetAsWindowsMenuForNsappArgs) =>
    invoke<PluginResult<"plugin:menu|set_as_windows_menu_for_nsapp">>("plugin:menu|set_as_windows_menu_for_nsapp", args),
  setChecked: (args: MenuSetCheckedArgs) =>
    invoke<PluginResult<"plugin:menu|set_checked">>("plugin:menu|set_checked", args),
  setEnabled: (args: MenuSetEnabledArgs) =>
    invoke<PluginResult<"plugin:menu|set_enabled">>("plugin:menu|set_enabled", args),
  setIcon: (args: MenuSetIconArgs) =>
    invoke<PluginResult<"plugin:menu|set_icon">>("plugin:menu|set_icon", args),
  setText: (args: MenuSetTextArgs) =>
    invoke<PluginResult<"plugin:menu|set_text">>("plugin:menu|set_text", args),
  text: (args: MenuTextArgs) =>
    invoke<PluginResult<"plugin:menu|text">>("plugin:menu|text", args),
} as const;

/** The "plugin:notification|…" commands. */
export const notificationPlugin = {
  cancel: (args: NotificationCancelArgs) =>
    invoke<PluginResult<"plugin:notification|cancel">>("plugin:notification|cancel", args),
  checkPermissions: () => invoke<PluginResult<"plugin:notification|check_permissions">>("plugin:notification|check_permissions"),
  deleteChannel: (args: NotificationDeleteChannelArgs) =>
    invoke<PluginResult<"plugin:notification|delete_channel">>("plugin:notification|delete_channel", args),
  getPending: () => invoke<PluginResult<"plugin:notification|get_pending">>("plugin:notification|get_pending"),
  isPermissionGranted: () => invoke<PluginResult<"plugin:notification|is_permission_granted">>("plugin:notification|is_permission_granted"),
  notify: (args: NotificationNotifyArgs) =>
    invoke<PluginResult<"plugin:notification|notify">>("plugin:notification|notify", args),
  permissionState: () => invoke<PluginResult<"plugin:notification|permission_state">>("plugin:notification|permission_state"),
  registerListener: (args: NotificationRegisterListenerArgs) =>
    invoke<PluginResult<"plugin:notification|register_listener">>("plugin:notification|register_listener", args),
  requestPermission: () => invoke<PluginResult<"plugin:notification|request_permission">>("plugin:notification|request_permission"),
  show: (args: NotificationShowArgs) =>
    invoke<PluginResult<"plugin:notification|show">>("plugin:notification|show", args),
} as const;

/** The "plugin:opener|…" commands. */
export const openerPlugin = {
  openUrl: (args: OpenerOpenUrlArgs) =>
    invoke<PluginResult<"plugin:opener|open_url">>("plugin:opener|open_url", args),
  revealItemInDir: (args: OpenerRevealItemInDirArgs) =>
    invoke<PluginResult<"plugin:opener|reveal_item_in_dir">>("plugin:opener|reveal_item_in_dir", args),
} as const;

/** The "plugin:path|…" commands. */
export const pathPlugin = {
  basename: (args: PathBasenameArgs) =>
    invoke<PluginResult<"plugin:path|basename">>("plugin:path|basename", args),
  dirname: (args: PathDirnameArgs) =>
    invoke<PluginResult<"plugin:path|dirname">>("plugin:path|dirname", args),
  extname: (args: PathExtnameArgs) =>
    invoke<PluginResult<"plugin:path|extname">>("plugin:path|extname", args),
  isAbsolute: (args: PathIsAbsoluteArgs) =>
    invoke<PluginResult<"plugin:path|is_absolute">>("plugin:path|is_absolute", args),
  join: (args: PathJoinArgs) =>
    invoke<PluginResult<"plugin:path|join">>("plugin:path|join", args),
  normalize: (args: PathNormalizeArgs) =>
    invoke<PluginResult<"plugin:path|normalize">>("plugin:path|normalize", args),
  resolve: (args: PathResolveArgs) =>
    invoke<PluginResult<"plugin:path|resolve">>("plugin:path|resolve", args),
  resolveDirectory: (args: PathResolveDirectoryArgs) =>
    invoke<PluginResult<"plugin:path|resolve_directory">>("plugin:path|resolve_directory", args),
} as const;

/** The "plugin:process|…" commands. */
export const processPlugin = {
  exit: (args: ProcessExitArgs = {}) =>
    invoke<PluginResult<"plugin:process|exit">>("plugin:process|exit", args),
  restart: () => invoke<PluginResult<"plugin:process|restart">>("plugin:process|restart"),
} as const;

/** The "plugin:resources|…" commands. */
export const resourcesPlugin = {
  close: (args: ResourcesCloseArgs) =>
    invoke<PluginResult<"plugin:resources|close">>("plugin:resources|close", args),
} as const;

/** The "plugin:store|…" commands. */
export const storePlugin = {
  clear: (args: StoreClearArgs = {}) =>
    invoke<PluginResult<"plugin:store|clear">>("plugin:store|clear", args),
  delete: (args: StoreDeleteArgs) =>
    invoke<PluginResult<"plugin:store|delete">>("plugin:store|delete", args),
  entries: (args: StoreEntriesArgs = {}) =>
    invoke<PluginResult<"plugin:store|entries">>("plugin:store|entries", args),
  get: (args: StoreGetArgs) =>
    invoke<PluginResult<"plugin:store|get">>("plugin:store|get", args),
  getStore: (args: StoreGetStoreArgs) =>
    invoke<PluginResult<"plugin:store|get_store">>("plugin:store|get_store", args),
  has: (args: StoreHasArgs) =>
    invoke<PluginResult<"plugin:store|has">>("plugin:store|has", args),
  keys: (args: StoreKeysArgs = {}) =>
    invoke<PluginResult<"plugin:store|keys">>("plugin:store|keys", args),
  length: (args: StoreLengthArgs = {}) =>
    invoke<PluginResult<"plugin:store|length">>("plugin:store|length", args),
  load: (args: StoreLoadArgs) =>
    invoke<PluginResult<"plugin:store|load">>("plugin:store|load", args),
  reload: (args: StoreReloadArgs = {}) =>
    invoke<PluginResult<"plugin:store|reload">>("plugin:store|reload", args),
  reset: (args: StoreResetArgs = {}) =>
    invoke<PluginResult<"plugin:store|reset">>("plugin:store|reset", args),
  save: (args: StoreSaveArgs = {}) =>
    invoke<PluginResult<"plugin:store|save">>("plugin:store|save", args),
  set: (args: StoreSetArgs) =>
    invoke<PluginResult<"plugin:store|set">>("plugin:store|set", args),
  values: (args: StoreValuesArgs = {}) =>
    invoke<PluginResult<"plugin:store|values">>("plugin:store|values", args),
} as const;

/** The "plugin:tray|…" commands. */
export const trayPlugin = {
  getById: (args: TrayGetByIdArgs) =>
    invoke<PluginResult<"plugin:tray|get_by_id">>("plugin:tray|get_by_id", args),
  removeById: (args: TrayRemoveByIdArgs) =>
    invoke<PluginResult<"plugin:tray|remove_by_id">>("plugin:tray|remove_by_id", args),
  setIcon: (args: TraySetIconArgs) =>
    invoke<PluginResult<"plugin:tray|set_icon">>("plugin:tray|set_icon", args),
  setIconAsTemplate: (args: TraySetIconAsTemplateArgs) =>
    invoke<PluginResult<"plugin:tray|set_icon_as_template">>("plugin:tray|set_icon_as_template", args),
  setIconWithAsTemplate: (args: TraySetIconWithAsTemplateArgs) =>
    invoke<PluginResult<"plugin:tray|set_icon_with_as_template">>("plugin:tray|set_icon_with_as_template", args),
  setShowMenuOnLeftClick: (args: TraySetShowMenuOnLeftClickArgs) =>
    invoke<PluginResult<"plugin:tray|set_show_menu_on_left_click">>("plugin:tray|set_show_menu_on_left_click", args),
  setTempDirPath: (args: TraySetTempDirPathArgs) =>
    invoke<PluginResult<"plugin:tray|set_temp_dir_path">>("plugin:tray|set_temp_dir_path", args),
  setTitle: (args: TraySetTitleArgs) =>
    invoke<PluginResult<"plugin:tray|set_title">>("plugin:tray|set_title", args),
  setTooltip: (args: TraySetTooltipArgs) =>
    invoke<PluginResult<"plugin:tray|set_tooltip">>("plugin:tray|set_tooltip", args),
  setVisible: (args: TraySetVisibleArgs) =>
    invoke<PluginResult<"plugin:tray|set_visible">>("plugin:tray|set_visible", args),
} as const;

/** The "plugin:updater|…" commands. */
export const updaterPlugin = {
  check: () => invoke<PluginResult<"plugin:updater|check">>("plugin:updater|check"),
  download: (args: UpdaterDownloadArgs = {}) =>
    invoke<PluginResult<"plugin:updater|download">>("plugin:updater|download", args),
  downloadAndInstall: (args: UpdaterDownloadAndInstallArgs = {}) =>
    invoke<PluginResult<"plugin:updater|download_and_install">>("plugin:updater|download_and_install", args),
} as const;

/** The "plugin:window-state|…" commands. */
export const windowStatePlugin = {
  restoreState: (args: WindowStateRestoreStateArgs) =>
    invoke<PluginResult<"plugin:window-state|restore_state">>("plugin:window-state|restore_state", args),
  saveWindowState: (args: WindowStateSaveWindowStateArgs = {}) =>
    invoke<PluginResult<"plugin:window-state|save_window_state">>("plugin:window-state|save_window_state", args),
} as const;

/** The "plugin:window|…" commands. */
export const windowPlugin = {
  availableMonitors: (args: WindowAvailableMonitorsArgs = {}) =>
    invoke<PluginResult<"plugin:window|available_monitors">>("plugin:window|available_monitors", args),
  close: (args: WindowCloseArgs = {}) =>
    invoke<PluginResult<"plugin:window|close">>("plugin:window|close", args),
  currentMonitor: (args: WindowCurrentMonitorArgs = {}) =>
    invoke<PluginResult<"plugin:window|current_monitor">>("plugin:window|current_monitor", args),
  destroy: (args: WindowDestroyArgs = {}) =>
    invoke<PluginResult<"plugin:window|destroy">>("plugin:window|destroy", args),
  hide: (args: WindowHideArgs = {}) =>
    invoke<PluginResult<"plugin:window|hide">>("plugin:window|hide", args),
  innerPosition: (args: WindowInnerPositionArgs = {}) =>
    invoke<PluginResult<"plugin:window|inner_position">>("plugin:window|inner_position", args),
  innerSize: (args: WindowInnerSizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|inner_size">>("plugin:window|inner_size", args),
  isAlwaysOnTop: (args: WindowIsAlwaysOnTopArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_always_on_top">>("plugin:window|is_always_on_top", args),
  isClosable: (args: WindowIsClosableArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_closable">>("plugin:window|is_closable", args),
  isDecorated: (args: WindowIsDecoratedArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_decorated">>("plugin:window|is_decorated", args),
  isEnabled: (args: WindowIsEnabledArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_enabled">>("plugin:window|is_enabled", args),
  isFocused: (args: WindowIsFocusedArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_focused">>("plugin:window|is_focused", args),
  isFullscreen: (args: WindowIsFullscreenArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_fullscreen">>("plugin:window|is_fullscreen", args),
  isMaximizable: (args: WindowIsMaximizableArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_maximizable">>("plugin:window|is_maximizable", args),
  isMaximized: (args: WindowIsMaximizedArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_maximized">>("plugin:window|is_maximized", args),
  isMinimizable: (args: WindowIsMinimizableArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_minimizable">>("plugin:window|is_minimizable", args),
  isMinimized: (args: WindowIsMinimizedArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_minimized">>("plugin:window|is_minimized", args),
  isResizable: (args: WindowIsResizableArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_resizable">>("plugin:window|is_resizable", args),
  isVisible: (args: WindowIsVisibleArgs = {}) =>
    invoke<PluginResult<"plugin:window|is_visible">>("plugin:window|is_visible", args),
  maximize: (args: WindowMaximizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|maximize">>("plugin:window|maximize", args),
  minimize: (args: WindowMinimizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|minimize">>("plugin:window|minimize", args),
  outerPosition: (args: WindowOuterPositionArgs = {}) =>
    invoke<PluginResult<"plugin:window|outer_position">>("plugin:window|outer_position", args),
  outerSize: (args: WindowOuterSizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|outer_size">>("plugin:window|outer_size", args),
  primaryMonitor: (args: WindowPrimaryMonitorArgs = {}) =>
    invoke<PluginResult<"plugin:window|primary_monitor">>("plugin:window|primary_monitor", args),
  scaleFactor: (args: WindowScaleFactorArgs = {}) =>
    invoke<PluginResult<"plugin:window|scale_factor">>("plugin:window|scale_factor", args),
  setBackgroundColor: (args: WindowSetBackgroundColorArgs) =>
    invoke<PluginResult<"plugin:window|set_background_color">>("plugin:window|set_background_color", args),
  setFocus: (args: WindowSetFocusArgs = {}) =>
    invoke<PluginResult<"plugin:window|set_focus">>("plugin:window|set_focus", args),
  setTitle: (args: WindowSetTitleArgs) =>
    invoke<PluginResult<"plugin:window|set_title">>("plugin:window|set_title", args),
  show: (args: WindowShowArgs = {}) =>
    invoke<PluginResult<"plugin:window|show">>("plugin:window|show", args),
  startDragging: (args: WindowStartDraggingArgs = {}) =>
    invoke<PluginResult<"plugin:window|start_dragging">>("plugin:window|start_dragging", args),
  theme: (args: WindowThemeArgs = {}) =>
    invoke<PluginResult<"plugin:window|theme">>("plugin:window|theme", args),
  title: (args: WindowTitleArgs = {}) =>
    invoke<PluginResult<"plugin:window|title">>("plugin:window|title", args),
  toggleMaximize: (args: WindowToggleMaximizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|toggle_maximize">>("plugin:window|toggle_maximize", args),
  unmaximize: (args: WindowUnmaximizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|unmaximize">>("plugin:window|unmaximize", args),
  unminimize: (args: WindowUnminimizeArgs = {}) =>
    invoke<PluginResult<"plugin:window|unminimize">>("plugin:window|unminimize", args),
} as const;
