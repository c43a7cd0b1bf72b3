// Which operating system the page runs on, and how keys are labelled there. Inside the app
// window the native side places `__TAVRO_OS__` before any script runs; a page served over the
// loopback transport has none and falls back to what the browser reports.

interface OsValues {
  platform?: unknown;
  arch?: unknown;
}

interface NavigatorHints {
  userAgentData?: { platform?: unknown };
  platform?: unknown;
}

function injectedOs(): OsValues | null {
  try {
    const os = (globalThis as { __TAVRO_OS__?: unknown }).__TAVRO_OS__;
    return typeof os === "object" && os !== null ? (os as OsValues) : null;
  } catch {
    return null;
  }
}

/** Maps a browser's platform hint ("Linux x86_64", "MacIntel", "Win32", "macOS") to our names. */
export function platformFromNavigator(hint: string): string {
  const h = hint.toLowerCase();
  if (h.startsWith("mac")) return "macos";
  if (h.startsWith("win")) return "windows";
  if (h.includes("linux") || h.includes("x11") || h.startsWith("chrome os")) return "linux";
  return "";
}

function readPlatformName(): string {
  const os = injectedOs();
  if (os) return typeof os.platform === "string" ? os.platform : "";
  try {
    const nav = globalThis.navigator as (Navigator & NavigatorHints) | undefined;
    const hint = nav?.userAgentData?.platform ?? nav?.platform;
    return typeof hint === "string" ? platformFromNavigator(hint) : "";
  } catch {
    return "";
  }
}

export interface PlatformValues {
  platformName: string;
  isMac: boolean;
  isWindows: boolean;
  isLinux: boolean;
  drawsWindowChrome: boolean;
  modKeyLabel: string;
  modKeyName: "meta" | "ctrl";
  shiftKeyLabel: string;
  shortcutJoiner: string;
  /** Joins key labels the platform's way: Ctrl+Shift+P, or ⌘⇧P on macOS. */
  formatShortcut: (...keys: string[]) => string;
}

/** The platform values for a platform name; "" stands for OS information that could not be read. */
export function platformValues(platformName: string): PlatformValues {
  const isMac = platformName === "macos";
  return {
    platformName,
    isMac,
    isWindows: platformName === "windows",
    isLinux: platformName === "linux",
    // Our windows have no native frame except on macOS, so the page draws title bar and buttons.
    drawsWindowChrome: !isMac && platformName !== "",
    modKeyLabel: isMac ? "⌘" : "Ctrl",
    modKeyName: isMac ? "meta" : "ctrl",
    shiftKeyLabel: isMac ? "⇧" : "Shift",
    shortcutJoiner: isMac ? "" : "+",
    formatShortcut: (...keys) => keys.join(isMac ? "" : "+"),
  };
}

const current = platformValues(readPlatformName());

export const platformName = current.platformName;
export const isMac = current.isMac;
export const isWindows = current.isWindows;
export const isLinux = current.isLinux;
export const drawsWindowChrome = current.drawsWindowChrome;
export const modKeyLabel = current.modKeyLabel;
export const modKeyName = current.modKeyName;
export const shiftKeyLabel = current.shiftKeyLabel;
export const shortcutJoiner = current.shortcutJoiner;
export const formatShortcut = current.formatShortcut;

/** The processor architecture from the same source ("x86_64"); "" when unknown. */
export function platformArch(): string {
  const arch = injectedOs()?.arch;
  return typeof arch === "string" ? arch : "";
}

const PLATFORM_NAMES: Readonly<Record<string, string>> = {
  macos: "macOS",
  windows: "Windows",
  linux: "Linux",
  ios: "iOS",
  android: "Android",
  freebsd: "FreeBSD",
};

/** How a platform is named to people ("linux" → "Linux"); an unknown one as it is. */
export function platformDisplayName(name: string): string {
  return PLATFORM_NAMES[name] ?? name;
}
