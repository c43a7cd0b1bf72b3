// Typed wrappers of the window shell's plugin commands the views use: the window itself, folder
// paths, the system opener, the application's identity, start at sign-in, restart and the
// updater. Like `native`, each returns the command's promise unchanged.
import { type Channel, invoke } from "../ipc";

/** The calling page's own window. */
export const nativeWindow = {
  show: () => invoke<null>("plugin:window|show"),
  /** Ends the window at once (no close request). */
  destroy: () => invoke<null>("plugin:window|destroy"),
  /** Asks the window to close: the page hears a close request first. */
  close: () => invoke<null>("plugin:window|close"),
  minimize: () => invoke<null>("plugin:window|minimize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  setTitle: (value: string) => invoke<null>("plugin:window|set_title", { value }),
  /** What the window shows where the page is transparent and before it draws (a CSS colour). */
  setBackgroundColor: (value: string) => invoke<null>("plugin:window|set_background_color", { value }),
  setFocus: () => invoke<null>("plugin:window|set_focus"),
} as const;

export const nativePath = {
  /** A known folder by its name ("home", "appConfig", ...). */
  resolveDirectory: (directory: string) => invoke<string>("plugin:path|resolve_directory", { directory }),
  join: (paths: string[]) => invoke<string>("plugin:path|join", { paths }),
} as const;

export const nativeOpener = {
  /** Shows the item selected in the system's file manager. */
  revealItemInDir: (path: string) => invoke<null>("plugin:opener|reveal_item_in_dir", { path }),
  /** Opens an http(s), mailto or tel link in the user's default handler. */
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
} as const;

/** Which of the desktop's selections: the clipboard, or the primary selection (what is selected). */
export type ClipboardSelection = "clipboard" | "primary";

/** The desktop's clipboard and primary selection, read and written by the native side. */
export const nativeClipboard = {
  readText: (selection: ClipboardSelection = "clipboard") =>
    invoke<string>("plugin:clipboard-manager|read_text", { selection }),
  writeText: (text: string, selection: ClipboardSelection = "clipboard") =>
    invoke<null>("plugin:clipboard-manager|write_text", { text, selection }),
} as const;

export const nativeApp = {
  name: () => invoke<string>("plugin:app|name"),
  version: () => invoke<string>("plugin:app|version"),
} as const;

export const nativeAutostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<null>("plugin:autostart|enable"),
  disable: () => invoke<null>("plugin:autostart|disable"),
} as const;

export const nativeProcess = {
  /** Starts the application anew; answers only when that failed. */
  restart: () => invoke<null>("plugin:process|restart"),
} as const;

/** What the updater reports while it downloads and installs. */
export type UpdaterProgress =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export const nativeUpdater = {
  /** The pending update, or null when there is nothing newer. */
  check: () => invoke<unknown>("plugin:updater|check"),
  downloadAndInstall: (onEvent: Channel<UpdaterProgress>) => invoke<null>("plugin:updater|download_and_install", { onEvent }),
} as const;

/** Where a click on a desktop notification leads; it comes back as "tavro:notification-clicked". */
export type NotificationTarget = Record<string, string | number>;

/** The desktop's notifications. */
export const nativeNotification = {
  isPermissionGranted: () => invoke<boolean>("plugin:notification|is_permission_granted"),
  requestPermission: () => invoke<string>("plugin:notification|request_permission"),
  notify: (title: string, body: string, extra?: NotificationTarget) =>
    invoke<null>("plugin:notification|notify", { options: { title, body, ...(extra ? { extra } : {}) } }),
} as const;
