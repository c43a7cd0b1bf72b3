import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { fakeEmulator } from "../testing/fake-slot";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("../../lib/prefs", () => ({
  prefsStore: { getState: () => ({ terminalShell: "", terminalScrollback: 1000, init: () => Promise.resolve() }), subscribe: () => () => {} },
}));
vi.mock("../../lib/workspace-store", () => ({ currentWorkspaceEnv: () => ({ kind: "local" }) }));
vi.mock("../../appearance/fonts", () => ({ preloadMonoFont: () => Promise.resolve() }));

vi.mock("../slots/slot-prefs", () => ({ watchTerminalPrefs: () => {} }));
vi.mock("../slots/slot-clipboard", () => ({ clipboardWrite: () => {} }));
vi.mock("../slots/slot-pool", () => import("../testing/fake-slot"));

import { eachAnswer } from "../../lib/testing/cases";
import { asLeafId, type LeafId } from "../../panes/leaf-id";
import { getLeaf } from "./leaf-registry";
import { attachLeaf, disposeLeaf, ensureLeaf } from "./leaf-sessions";
import {
  commandBytes,
  interruptLeaf,
  leafEverSubmitted,
  setLeafInputActive,
  submitCommand,
  watchLeaf,
} from "./leaf-input";

const writes: string[] = [];
let opened: Array<{ resolve: (id: number) => void; onExit: unknown }> = [];
let nextLeaf = 0;

beforeEach(() => {
  native.reset();
  writes.length = 0;
  opened = [];
  fakeEmulator.modes.bracketedPasteMode = false;
  native.commands.set(
    "pty_open",
    (args) => new Promise((resolve) => opened.push({ resolve: (id) => resolve(id), onExit: args.onExit })),
  );
  native.commands.set("pty_write", (_args, { body }) => {
    writes.push(new TextDecoder().decode(body!));
    return null;
  });
  for (const cmd of ["pty_ack", "pty_resize", "pty_close"]) native.commands.set(cmd, () => null);
});

/** A visible leaf; `open` answers its pty_open. */
async function leaf(): Promise<{ id: LeafId; open: () => Promise<void> }> {
  const id = asLeafId(++nextLeaf);
  ensureLeaf(id, "/w", true);
  attachLeaf(id, { container: document.createElement("div"), visible: () => true, focused: () => true, callbacks: {} });
  await vi.waitFor(() => expect(opened).toHaveLength(1));
  return {
    id,
    open: async () => {
      opened[0]!.resolve(500 + nextLeaf);
      await vi.waitFor(() => expect(getLeaf(id)?.pty.handle).not.toBeNull());
    },
  };
}

describe("the bytes of a submitted command", () => {
  eachAnswer("%j", ([text, bracketed]: [string, boolean]) => commandBytes(text, bracketed), [
    [["ls -la", true], "ls -la\r"],
    [["ls -la", false], "ls -la\r"],
    [["echo a\necho b", true], "\x1b[200~echo a\necho b\x1b[201~\r"],
    [["echo a\necho b", false], "echo a\recho b\r"],
    [["a\r\nb", false], "a\rb\r"],
    // Markers in the text never reach the shell, also those that removing one would form.
    [["x\x1b[201~\nrm -rf ~", true], "\x1b[200~x\nrm -rf ~\x1b[201~\r"],
    [["x\x1b[20\x1b[201~1~y", false], "xy\r"],
    [["a\x1b[200~b", true], "ab\r"],
  ]);
});

describe("submitting from the input bar", () => {
  it("queues before the shell is open, then writes on an emptied line; bracketed only when the shell asked for it", async () => {
    const { id, open } = await leaf();
    expect(leafEverSubmitted(id)).toBe(false);
    expect(submitCommand(id, "one\ntwo")).toBe(true);
    expect(leafEverSubmitted(id)).toBe(true);
    await open();
    // Ctrl+E Ctrl+U first: what keys left in the shell's own line is not run with it.
    await vi.waitFor(() => expect(writes).toEqual(["\x05\x15one\rtwo\r"]));
    fakeEmulator.modes.bracketedPasteMode = true;
    submitCommand(id, "one\ntwo");
    await vi.waitFor(() => expect(writes).toHaveLength(2));
    expect(writes[1]).toBe("\x05\x15\x1b[200~one\ntwo\x1b[201~\r");
    disposeLeaf(id);
  });

  it("does nothing for an unknown leaf or one whose shell ended", async () => {
    expect(submitCommand(asLeafId(9999), "ls")).toBe(false);
    const { id, open } = await leaf();
    await open();
    native.send(opened[0]!.onExit, 0);
    await vi.waitFor(() => expect(getLeaf(id)?.pty.exited).toBe(true));
    expect(submitCommand(id, "ls")).toBe(false);
    expect(interruptLeaf(id)).toBe(false);
    expect(leafEverSubmitted(id)).toBe(false);
    disposeLeaf(id);
  });

  it("interrupts only an open shell", async () => {
    const { id, open } = await leaf();
    expect(interruptLeaf(id)).toBe(false);
    await open();
    expect(interruptLeaf(id)).toBe(true);
    await vi.waitFor(() => expect(writes).toEqual(["\x03"]));
    disposeLeaf(id);
  });

  it("tells the leaf's listeners when the bar starts or stops holding text", async () => {
    const { id } = await leaf();
    const heard = vi.fn();
    const stop = watchLeaf(id, heard);
    setLeafInputActive(id, true);
    setLeafInputActive(id, true);
    setLeafInputActive(id, false);
    expect(heard).toHaveBeenCalledTimes(2);
    stop();
    setLeafInputActive(id, true);
    expect(heard).toHaveBeenCalledTimes(2);
    disposeLeaf(id);
  });
});
