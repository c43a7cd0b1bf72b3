// The window shell's plugin commands the views use, under the names they use: the window itself,
// folder paths, the system opener, the application's identity, start at sign-in, restart and the
// updater. Each returns the generated wrapper's promise unchanged (native-plugins.gen.ts,
// rendered from the native declarations).
import type { Channel } from "../ipc";
import {
  appPlugin,
  autostartPlugin,
  clipboardManagerPlugin,
  notificationPlugin,
  openerPlugin,
  pathPlugin,
  processPlugin,
  updaterPlugin,
  windowPlugin,
} from "./native-plugins.gen";

/** The calling page's own window. */
export const nativeWindow = {
  show: () => windowPlugin.show(),
  /** Ends the window at once (no close request). */
  destroy: () => windowPlugin.destroy(),
  /** Asks the window to close: the page hears a close request first. */
  close: () => windowPlugin.close(),
  minimize: () => windowPlugin.minimize(),
  toggleMaximize: () => windowPlugin.toggleMaximize(),
  isMaximized: () => windowPlugin.isMaximized(),
  startDragging: () => windowPlugin.startDragging(),
  setTitle: (value: string) => windowPlugin.setTitle({ value }),
  /** What the window shows where the page is transparent and before it draws (a CSS colour). */
  setBackgroundColor: (value: string) => windowPlugin.setBackgroundColor({ value }),
  setFocus: () => windowPlugin.setFocus(),
} as const;

export const nativePath = {
  /** A known folder by its name ("home", "appConfig", ...). */
  resolveDirectory: (directory: string) => pathPlugin.resolveDirectory({ directory }),
  join: (paths: string[]) => pathPlugin.join({ paths }),
} as const;

export const nativeOpener = {
  /** Shows the item selected in the system's file manager. */
  revealItemInDir: (path: string) => openerPlugin.revealItemInDir({ path }),
  /** Opens an http(s), mailto or tel link in the user's default handler. */
  openUrl: (url: string) => openerPlugin.openUrl({ url }),
} as const;

/** Which of the desktop's selections: the clipboard, or the primary selection (what is selected). */
export type ClipboardSelection = "clipboard" | "primary";

/** The desktop's clipboard and primary selection, read and written by the native side. */
export const nativeClipboard = {
  readText: (selection: ClipboardSelection = "clipboard") => clipboardManagerPlugin.readText({ selection }),
  writeText: (text: string, selection: ClipboardSelection = "clipboard") =>
    clipboardManagerPlugin.writeText({ text, selection }),
} as const;

export const nativeApp = {
  name: () => appPlugin.name(),
  version: () => appPlugin.version(),
} as const;

export const nativeAutostart = {
  isEnabled: () => autostartPlugin.isEnabled(),
  enable: () => autostartPlugin.enable(),
  disable: () => autostartPlugin.disable(),
} as const;

export const nativeProcess = {
  /** Starts the application anew; answers only when that failed. */
  restart: () => processPlugin.restart(),
} as const;

/** What the updater reports while it downloads and installs. */
export type UpdaterProgress =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export const nativeUpdater = {
  /** The pending update, or null when there is nothing newer. */
  check: () => updaterPlugin.check(),
  downloadAndInstall: (onEvent: Channel<UpdaterProgress>) => updaterPlugin.downloadAndInstall({ onEvent }),
} as const;

/** Where a click on a desktop notification leads; it comes back as "tavro:notification-clicked". */
export type NotificationTarget = Record<string, string | number>;

/** The desktop's notifications. */
export const nativeNotification = {
  isPermissionGranted: () => notificationPlugin.isPermissionGranted(),
  requestPermission: () => notificationPlugin.requestPermission(),
  notify: (title: string, body: string, extra?: NotificationTarget) =>
    notificationPlugin.notify({ options: { title, body, ...(extra ? { extra } : {}) } }),
} as const;
