// What both input-bar view tests stand the bar on: the fake native side and no emulator, font,
// clipboard or terminal preferences of their own. Imported before the bar's modules are.
import { vi } from "vitest";

vi.mock("../../../ipc", () => import("../../../lib/testing/mock-ipc"));
vi.mock("../../../appearance/fonts", () => ({
  preloadMonoFont: () => Promise.resolve(),
  resolveMonoFontFamily: () => "monospace",
}));
vi.mock("../../slots/slot-prefs", () => ({ watchTerminalPrefs: () => {} }));
vi.mock("../../slots/slot-clipboard", () => ({ clipboardWrite: () => {} }));
vi.mock("../../slots/slot-pool", () => ({ leaseSlot: () => null }));
