// What the frame keeps in browser storage: the sidebar's width, whether it is collapsed and its
// view, and the AI dock's width. Every value is a string; anything missing or malformed gives the
// default, and storage failures are ignored.

export const SIDEBAR_WIDTH_KEY = "tavro.sidebar.width.v6";
export const SIDEBAR_COLLAPSED_KEY = "tavro.sidebar.collapsed";
export const SIDEBAR_VIEW_KEY = "tavro.sidebar.view";
export const DOCK_WIDTH_KEY = "tavro.aidock.width.v5";

export const SIDEBAR_MIN = 130;
export const SIDEBAR_MAX = 480;
// Room for the explorer's header and the view switch ("Files", "Changes") without cutting them.
export const SIDEBAR_DEFAULT = 240;
export const DOCK_MIN = 280;
export const DOCK_MAX = 760;
export const DOCK_DEFAULT = 280;

/** Widths are written this long after the last resize. */
export const WIDTH_WRITE_DELAY_MS = 200;

export type SidebarView = "explorer" | "source-control";

export type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

export function pageStorage(): KeyValueStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function read(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeItem(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A full or refused storage only loses the remembered value.
  }
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** The leading integer of the stored text ("201.5" is 201), clamped to the sidebar's range. */
export function readSidebarWidth(storage: KeyValueStorage | null): number {
  const parsed = Number.parseInt(read(storage, SIDEBAR_WIDTH_KEY) ?? "", 10);
  return Number.isNaN(parsed) ? SIDEBAR_DEFAULT : clamp(parsed, SIDEBAR_MIN, SIDEBAR_MAX);
}

export function readSidebarCollapsed(storage: KeyValueStorage | null): boolean {
  return read(storage, SIDEBAR_COLLAPSED_KEY) === "1";
}

export function readSidebarView(storage: KeyValueStorage | null): SidebarView {
  return read(storage, SIDEBAR_VIEW_KEY) === "source-control" ? "source-control" : "explorer";
}

/** The dock width as it is stored: the nearest integer, within the dock's range. */
export function clampDockWidth(value: number): number {
  return Number.isFinite(value) ? clamp(Math.round(value), DOCK_MIN, DOCK_MAX) : DOCK_DEFAULT;
}

export function readDockWidth(storage: KeyValueStorage | null): number {
  const text = read(storage, DOCK_WIDTH_KEY);
  if (text === null || text.trim() === "") return DOCK_DEFAULT;
  return clampDockWidth(Number(text));
}

/**
 * Writes a value `delay` ms after the last call (each call restarts the wait); `cancel` drops a
 * pending write.
 */
export function debouncedWriter(storage: () => KeyValueStorage | null, key: string, delay = WIDTH_WRITE_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule(value: string): void {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        writeItem(storage(), key, value);
      }, delay);
    },
    cancel(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
