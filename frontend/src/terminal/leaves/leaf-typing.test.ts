// Text put at a pane's prompt on the user's behalf: a block pane's input bar takes it (nothing
// runs unless asked), a plain terminal gets it as its own paste would.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { fakeEmulator } from "../testing/fake-slot";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("../../lib/prefs", () => ({
  prefsStore: { getState: () => ({ terminalShell: "", init: () => Promise.resolve() }), subscribe: () => () => {} },
}));
vi.mock("../../lib/workspace-store", () => ({ currentWorkspaceEnv: () => ({ kind: "local" }) }));
vi.mock("../../appearance/fonts", () => ({ preloadMonoFont: () => Promise.resolve() }));

vi.mock("../slots/slot-prefs", () => ({ watchTerminalPrefs: () => {} }));
vi.mock("../slots/slot-clipboard", () => ({ clipboardWrite: () => {} }));
vi.mock("../slots/slot-pool", () => import("../testing/fake-slot"));

import { asLeafId, type LeafId } from "../../panes/leaf-id";
import { getLeaf } from "./leaf-registry";
import { attachLeaf, ensureLeaf } from "./leaf-sessions";
import { leafInputDraft, setLeafInputEdit, setLeafInputFocus } from "./leaf-input";
import { installBlockLayer } from "../blocks/block-layer";
import { typeIntoLeaf } from "./leaf-typing";

const writes: string[] = [];
let nextLeaf = 2000;

beforeEach(() => {
  native.reset();
  writes.length = 0;
  fakeEmulator.pasted = [];
  fakeEmulator.modes.bracketedPasteMode = false;
  native.commands.set("pty_open", () => 700 + nextLeaf);
  native.commands.set("pty_write", (_args, { body }) => {
    writes.push(new TextDecoder().decode(body!));
    return null;
  });
  for (const cmd of ["pty_ack", "pty_resize", "pty_close"]) native.commands.set(cmd, () => null);
});

async function leaf(blocks: boolean): Promise<LeafId> {
  const id = asLeafId(++nextLeaf);
  ensureLeaf(id, "/w", blocks);
  attachLeaf(id, { container: document.createElement("div"), visible: () => true, focused: () => true, callbacks: {} });
  await vi.waitFor(() => expect(getLeaf(id)?.pty.handle).not.toBeNull());
  return id;
}

describe("typing at a pane's prompt", () => {
  it("puts text into a block pane's bar: at its cursor, or in place of it for a history entry; nothing reaches the shell", async () => {
    const id = await leaf(true);
    expect(typeIntoLeaf(id, "ls\x1b[201~\r\n-la\n")).toBe(true);
    expect(leafInputDraft(id)).toBe("ls[201~\n-la");
    const edits: Array<[string, string]> = [];
    setLeafInputEdit(id, (text, how) => edits.push([text, how]));
    typeIntoLeaf(id, "git status", { replace: true });
    typeIntoLeaf(id, "/tmp/a b ");
    expect(edits).toEqual([
      ["git status", "replace"],
      ["/tmp/a b ", "insert"],
    ]);
    expect(writes).toEqual([]);
  });

  it("runs a fixed command through the bar's way: on an emptied shell line, the bar left as it was", async () => {
    const id = await leaf(true);
    typeIntoLeaf(id, "half typed");
    expect(typeIntoLeaf(id, "claude", { submit: true })).toBe(true);
    await vi.waitFor(() => expect(writes).toEqual(["\x05\x15claude\r"]));
    expect(leafInputDraft(id)).toBe("half typed");
  });

  it("pastes into a plain terminal, lines joined unless the shell asked for bracketed paste", async () => {
    const id = await leaf(false);
    typeIntoLeaf(id, "cd x\nmake");
    fakeEmulator.modes.bracketedPasteMode = true;
    typeIntoLeaf(id, "cd x\nmake", { submit: true });
    expect(fakeEmulator.pasted).toEqual(["cd x make", "cd x\nmake"]);
    await vi.waitFor(() => expect(writes).toEqual(["\r"]));
  });

  it("goes to the program when a command runs in a block pane, but for a command to run", async () => {
    const id = await leaf(true);
    getLeaf(id)!.block.mode = "running";
    typeIntoLeaf(id, "yes");
    expect(fakeEmulator.pasted).toEqual(["yes"]);
    // A command to run is not typed into the program.
    expect(typeIntoLeaf(id, "cd '/tmp'", { submit: true })).toBe(false);
    expect(fakeEmulator.pasted).toEqual(["yes"]);
    expect(writes).toEqual([]);
    expect(leafInputDraft(id)).toBe("");
    expect(typeIntoLeaf(asLeafId(99999), "x")).toBe(false);
  });

  it("puts a key the terminal took as the prompt came back, before the bar had the keyboard, into the bar", async () => {
    const id = await leaf(true);
    const uninstall = installBlockLayer();
    try {
      const edits: Array<[string, string]> = [];
      let focused = 0;
      setLeafInputEdit(id, (text, how) => edits.push([text, how]));
      setLeafInputFocus(id, () => focused++);
      const l = getLeaf(id)!;
      l.block.mode = "prompt";
      const before = focused;
      // A typed key goes after the bar's text and the bar takes the keyboard; the emulator's
      // replies and control keys still reach the shell.
      for (const text of ["o", "\x1b[0n", "\r", "é"]) l.tenant.writeToPty(text);
      expect(edits).toEqual([
        ["o", "insert"],
        ["é", "insert"],
      ]);
      expect(focused).toBeGreaterThan(before);
      await vi.waitFor(() => expect(writes.join("")).toBe("\x1b[0n\r"));
      // While a command runs, keys are the program's, followed as the shell's line.
      l.block.mode = "running";
      l.tenant.writeToPty("ls");
      await vi.waitFor(() => expect(writes.join("")).toBe("\x1b[0n\rls"));
      expect(l.input.typedLine).toBe("ls");
      expect(edits).toHaveLength(2);
    } finally {
      uninstall();
    }
  });
});
