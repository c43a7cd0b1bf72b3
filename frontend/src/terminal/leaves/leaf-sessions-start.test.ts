// The page's first terminal: its shell (started ahead by the native side) is taken while the
// fonts still load, and its emulator, which measures its cells with them, attaches after.
import { describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("../../lib/prefs", () => ({
  prefsStore: { getState: () => ({ terminalShell: "", terminalScrollback: 1000, init: () => Promise.resolve() }), subscribe: () => () => {} },
}));
vi.mock("../../lib/workspace-store", () => ({ currentWorkspaceEnv: () => ({ kind: "local" }) }));

const fonts = vi.hoisted(() => {
  let release = () => {};
  const loaded = new Promise<void>((resolve) => (release = resolve));
  return { loaded, release: () => release() };
});
vi.mock("../../appearance/fonts", () => ({ preloadMonoFont: () => fonts.loaded }));

// An emulator stand-in: what it was handed, and the actions waiting for it to parse.
const screen = vi.hoisted(() => ({ leased: 0, text: "", afterParse: [] as Array<() => void> }));
vi.mock("../slots/slot-prefs", () => ({ watchTerminalPrefs: () => {} }));
vi.mock("../slots/slot-clipboard", () => ({ clipboardWrite: () => {} }));
vi.mock("../slots/slot-pool", () => ({
  leaseSlot: (_tenant: unknown, req: { drainRing(write: (d: Uint8Array | string) => void): void }) => {
    screen.leased++;
    req.drainRing((d) => (screen.text += typeof d === "string" ? d : new TextDecoder().decode(d)));
    return {
      showing: true,
      term: null,
      write: () => false,
      afterOutput: (action: () => void) => screen.afterParse.push(action),
      park: () => {},
      unpark: () => {},
      release: () => null,
      destroy: () => {},
      updateCursorBlink: () => {},
    };
  },
}));

import { asLeafId } from "../../panes/leaf-id";
import { attachLeaf, disposeLeaf } from "./leaf-sessions";
import { firstTerminalOutput } from "./leaf-slot";

describe("the page's first terminal", () => {
  it("takes the shell started ahead before the fonts are in, and shows its prompt once the emulator has it", async () => {
    const opens: Array<{ args: Record<string, unknown>; resolve(id: number): void }> = [];
    native.reset();
    native.commands.set("pty_open", (args) => new Promise((resolve) => opens.push({ args, resolve })));
    for (const cmd of ["pty_ack", "pty_resize", "pty_close", "pty_set_background"]) native.commands.set(cmd, () => null);
    let shown = false;
    void firstTerminalOutput.then(() => (shown = true));

    const leafId = asLeafId(1);
    attachLeaf(leafId, { container: document.createElement("div"), visible: () => true, focused: () => true, callbacks: {} });
    await vi.waitFor(() => expect(opens).toHaveLength(1));
    expect(opens[0]!.args).toMatchObject({ prestarted: true, cols: 80, rows: 24 });
    opens[0]!.resolve(7);
    native.send(opens[0]!.args.onData, new TextEncoder().encode("$ "));
    await Promise.resolve();
    // No emulator before the fonts: the prompt waits for one.
    expect(screen.leased).toBe(0);

    fonts.release();
    await vi.waitFor(() => expect(screen.leased).toBe(1));
    expect(screen.text).toBe("$ ");
    expect(shown).toBe(false);
    for (const action of screen.afterParse.splice(0)) action();
    await vi.waitFor(() => expect(shown).toBe(true));
    expect(opens).toHaveLength(1);
    disposeLeaf(leafId);
  });
});
