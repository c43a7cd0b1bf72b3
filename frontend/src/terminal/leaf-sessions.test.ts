import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// ---- stand-ins for the native side and the emulator pool --------------------------------------

interface FakeChannel {
  id: number;
  onmessage: (m: unknown) => void;
  close(): void;
  closed: boolean;
}

const ipc = vi.hoisted(() => {
  const state = {
    opens: [] as Array<{ args: Record<string, unknown>; settle: { resolve(id: number): void; reject(e: string): void } }>,
    writes: [] as Array<{ id: string; text: string }>,
    calls: [] as Array<{ cmd: string; args: unknown }>,
    listeners: new Map<string, (e: { payload: unknown }) => void>(),
    foregroundJob: false,
  };
  return state;
});

vi.mock("../ipc", () => {
  let nextChannel = 1;
  class Channel implements FakeChannel {
    id = nextChannel++;
    closed = false;
    onmessage: (m: unknown) => void = () => {};
    close() {
      this.closed = true;
    }
  }
  const invoke = vi.fn((cmd: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
    ipc.calls.push({ cmd, args });
    switch (cmd) {
      case "pty_open":
        return new Promise((resolve, reject) => ipc.opens.push({ args: args as Record<string, unknown>, settle: { resolve, reject } }));
      case "pty_write":
        ipc.writes.push({ id: options?.headers?.["x-pty-id"] ?? "", text: new TextDecoder().decode(args as Uint8Array) });
        return Promise.resolve(null);
      case "pty_has_foreground_job":
        return Promise.resolve(ipc.foregroundJob);
      default:
        return Promise.resolve(null);
    }
  });
  const listen = vi.fn(async (event: string, handler: (e: { payload: unknown }) => void) => {
    ipc.listeners.set(event, handler);
    return () => ipc.listeners.delete(event);
  });
  return { Channel, invoke, listen };
});

vi.mock("../lib/prefs", () => ({
  prefsStore: { getState: () => ({ terminalShell: "", init: () => Promise.resolve() }) },
}));
vi.mock("../lib/workspace-store", () => ({ currentWorkspaceEnv: () => ({ kind: "local" }) }));
vi.mock("../appearance/fonts", () => ({ preloadMonoFont: () => Promise.resolve() }));

// Leases without an emulator: output stays in the leaf's own ring, as it does for a hidden pane.
vi.mock("./slot-pool", () => {
  const newLease = () => {
    const lease = {
      showing: true,
      gone: false,
      term: null,
      write: () => false,
      park: () => {},
      unpark: () => {},
      release: () => {
        lease.showing = false;
        return { cols: 100, rows: 30, altScreen: false };
      },
      destroy: () => {
        lease.showing = false;
        lease.gone = true;
      },
      clearScreen: () => {},
      setInput: () => {},
      inAltScreen: () => false,
      updateCursorBlink: () => {},
      renderer: () => null,
    };
    return lease;
  };
  return {
    watchTerminalPrefs: () => {},
    leaseSlot: (_tenant: unknown, _req: unknown, held: ReturnType<typeof newLease> | null) => {
      const lease = held ?? newLease();
      lease.showing = true;
      return lease;
    },
    clipboardWrite: () => {},
  };
});

import { agentActivityStore } from "./agent-activity";
import { asLeafId, type LeafId } from "./leaf-id";
import {
  attachLeaf,
  disposeLeaf,
  ensureLeaf,
  getLeaf,
  handleOsc7,
  handleOsc133,
  leafForPty,
  PENDING_INPUT_CAP,
  stripEscapes,
  waitForCwd,
  writeToLeaf,
} from "./leaf-sessions";

let leafCounter = 0;
let ptyCounter = 0;

function newLeafId(): LeafId {
  return asLeafId(++leafCounter);
}

function attach(leafId: LeafId, callbacks: { onExit?: (c: number) => void; onCwd?: (c: string) => void } = {}, visible = true) {
  return attachLeaf(leafId, {
    container: document.createElement("div"),
    visible: () => visible,
    focused: () => true,
    callbacks,
  });
}

/** Answers the oldest waiting pty_open with a new session id and returns its channels. */
async function answerOpen(): Promise<{ id: number; onData: FakeChannel; onExit: FakeChannel; args: Record<string, unknown> }> {
  await vi.waitFor(() => expect(ipc.opens.length).toBeGreaterThan(0));
  const open = ipc.opens.shift()!;
  const id = ++ptyCounter + 100;
  open.settle.resolve(id);
  await Promise.resolve();
  await Promise.resolve();
  return { id, onData: open.args.onData as FakeChannel, onExit: open.args.onExit as FakeChannel, args: open.args };
}

function ringText(leafId: LeafId): string {
  let out = "";
  getLeaf(leafId)?.dormantRing.drain((d) => {
    out += typeof d === "string" ? d : new TextDecoder().decode(d);
  });
  return out;
}

beforeEach(() => {
  ipc.opens.length = 0;
  ipc.writes.length = 0;
  ipc.calls.length = 0;
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("leaf sessions", () => {
  it("opens one native session with the default size and delivers queued input once it is open, in order", async () => {
    const leafId = newLeafId();
    ensureLeaf(leafId, "/work", false);
    attach(leafId);
    expect(writeToLeaf(leafId, "echo ")).toBe(true);
    expect(writeToLeaf(leafId, "hi\r")).toBe(true);
    const { id, args } = await answerOpen();
    expect(args).toMatchObject({ cols: 80, rows: 24, cwd: "/work", blocks: false, shell: null, workspace: { kind: "local" } });
    expect(leafForPty(id)).toBe(leafId);
    await vi.waitFor(() => expect(ipc.writes).toEqual([{ id: String(id), text: "echo hi\r" }]));
    writeToLeaf(leafId, "ls\r");
    await vi.waitFor(() => expect(ipc.writes.at(-1)).toEqual({ id: String(id), text: "ls\r" }));
    // A second attach of the same leaf does not open another session.
    attach(leafId);
    await Promise.resolve();
    expect(ipc.calls.filter((c) => c.cmd === "pty_open")).toHaveLength(1);
    disposeLeaf(leafId);
    expect(ipc.calls.at(-1)).toEqual({ cmd: "pty_close", args: { id } });
    expect(writeToLeaf(leafId, "x")).toBe(false);
  });

  it("gives the native side credit for output it took in, one acknowledgement in flight at a time", async () => {
    const leafId = newLeafId();
    attach(leafId);
    const acks = () => ipc.calls.filter((c) => c.cmd === "pty_ack").map((c) => c.args);
    let release: (() => void) | null = null;
    // Output before the id came back is credited once it is known.
    await vi.waitFor(() => expect(ipc.opens.length).toBeGreaterThan(0));
    const early = ipc.opens[0]!.args.onData as FakeChannel;
    early.onmessage(new Uint8Array(100));
    const { id } = await answerOpen();
    await vi.waitFor(() => expect(acks()).toEqual([{ id, bytes: 100 }]));
    const { invoke } = await import("../ipc");
    vi.mocked(invoke).mockImplementationOnce((cmd: string, args?: unknown) => {
      ipc.calls.push({ cmd, args });
      return new Promise((resolve) => {
        release = () => resolve(null);
      });
    });
    early.onmessage(new Uint8Array(10));
    await vi.waitFor(() => expect(acks()).toHaveLength(2));
    // While that one is in flight, what is taken in adds up into the next.
    early.onmessage(new Uint8Array(20));
    early.onmessage(new Uint8Array(30));
    expect(acks()).toHaveLength(2);
    release!();
    await vi.waitFor(() => expect(acks()).toEqual([{ id, bytes: 100 }, { id, bytes: 10 }, { id, bytes: 50 }]));
    disposeLeaf(leafId);
  });

  it("drops input that would overflow the queue before the shell opens", async () => {
    const leafId = newLeafId();
    attach(leafId);
    writeToLeaf(leafId, "a".repeat(PENDING_INPUT_CAP - 1));
    writeToLeaf(leafId, "bb");
    writeToLeaf(leafId, "c");
    await answerOpen();
    await vi.waitFor(() => expect(ipc.writes).toHaveLength(1));
    expect(ipc.writes[0]!.text).toBe(`${"a".repeat(PENDING_INPUT_CAP - 1)}c`);
    disposeLeaf(leafId);
  });

  it("retries a failed start once, then shows the failure; only Enter starts a new shell", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const leafId = newLeafId();
    attach(leafId);
    await vi.waitFor(() => expect(ipc.opens).toHaveLength(1));
    ipc.opens.shift()!.settle.reject("first");
    await vi.waitFor(() => expect(ipc.opens).toHaveLength(1), { timeout: 2000 });
    ipc.opens.shift()!.settle.reject(`no such\nshell\x1b[2J ${"x".repeat(400)}`);
    await vi.waitFor(() => expect(getLeaf(leafId)?.spawnFailed).toBe(true));
    const text = ringText(leafId);
    expect(text).toBe(
      `\r\n\x1b[31m[tavro] failed to start shell: ${`no such shell [2J ${"x".repeat(400)}`.slice(0, 300)}\x1b[0m\r\n\x1b[2mpress Enter to retry\x1b[0m\r\n`,
    );
    expect(writeToLeaf(leafId, "typed")).toBe(false);

    const keys = getLeaf(leafId)!.tenant;
    keys.writeToPty("q");
    await Promise.resolve();
    expect(ipc.opens).toHaveLength(0);
    keys.writeToPty("\r");
    const { id } = await answerOpen();
    expect(getLeaf(leafId)).toMatchObject({ spawnFailed: false, shellExited: false });
    keys.writeToPty("ok\r");
    await vi.waitFor(() => expect(ipc.writes).toEqual([{ id: String(id), text: "ok\r" }]));
    disposeLeaf(leafId);
  });

  it("keeps output while no emulator shows the leaf, and holds the exit code until a pane attaches", async () => {
    const leafId = newLeafId();
    const firstExit = vi.fn();
    const detach = attach(leafId, { onExit: firstExit });
    const { onData, onExit } = await answerOpen();
    onData.onmessage(new TextEncoder().encode("bye\r\n"));
    detach();
    onExit.onmessage(3);
    expect(onData.closed && onExit.closed).toBe(true);
    expect(firstExit).not.toHaveBeenCalled();
    expect(getLeaf(leafId)).toMatchObject({ shellExited: true, pendingExit: 3, pty: null });

    const secondExit = vi.fn();
    attach(leafId, { onExit: secondExit });
    await vi.waitFor(() => expect(secondExit).toHaveBeenCalledWith(3));
    expect(getLeaf(leafId)?.pendingExit).toBeNull();
    expect(ringText(leafId)).toBe("bye\r\n");
    // An exited shell is not reopened and takes no input.
    expect(ipc.opens).toHaveLength(0);
    expect(writeToLeaf(leafId, "x")).toBe(false);
    disposeLeaf(leafId);
  });

  it("reports working directories from OSC 7 outside commands, once per change, from its own host only", async () => {
    const leafId = newLeafId();
    const onCwd = vi.fn();
    attach(leafId, { onCwd });
    await answerOpen();
    const leaf = getLeaf(leafId)!;
    const waiting = waitForCwd(leafId, 60_000);

    const steps: Array<[number, string]> = [
      [133, "D;0"],
      [7, "file://box/home/me"],
      [133, "A"],
      [133, "B"],
      [7, "file://box/ignored/while/typing"],
      [133, "C;ssh remote"],
      [7, "file://box/ignored/while/running"],
      [133, "D;0"],
      [7, "file://box/home/me"],
      [7, "file://remote/home/other"],
      [7, "file://localhost/tmp/x%20y"],
    ];
    for (const [code, data] of steps) {
      expect(code === 7 ? handleOsc7(leaf, data) : handleOsc133(leaf, data)).toBe(false);
    }
    await waiting;
    expect(onCwd.mock.calls.map((c) => c[0])).toEqual(["/home/me", "/tmp/x y"]);
    expect(leaf.lastCwd).toBe("/tmp/x y");
    disposeLeaf(leafId);
  });

  it("tracks the command state from OSC 133 and counts a running agent as busy", async () => {
    const leafId = newLeafId();
    attach(leafId);
    const { id } = await answerOpen();
    const leaf = getLeaf(leafId)!;
    handleOsc133(leaf, "C;make");
    expect(leaf.commandRunning).toBe(true);
    handleOsc133(leaf, "D;2");
    expect(leaf.commandRunning).toBe(false);

    const signal = ipc.listeners.get("tavro:agent-signal")!;
    signal({ payload: { id, kind: "started", agent: "claude" } });
    expect(agentActivityStore.getState().byLeaf[leafId]).toMatchObject({ agent: "claude", status: "working", ptyId: id });
    signal({ payload: { id, kind: "attention", agent: null } });
    expect(agentActivityStore.getState().byLeaf[leafId]?.status).toBe("waiting");
    disposeLeaf(leafId);
    expect(agentActivityStore.getState().byLeaf[leafId]).toBeUndefined();
  });
});

describe("saved screen text", () => {
  it.each([
    ["\x1b[0m\x1b[1;31mred\x1b[0m plain", "red plain"],
    ["\x1b]0;title\x07a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "alink"],
    ["\x1b(B\x1b)0x\x1b7y\x1b8\x1b=\x1b>\x1bcz", "xyz"],
    ["\x1b[?25h\x1b[2J\x1b[3;4Hat", "at"],
    ["keep [brackets] and ESC-less text", "keep [brackets] and ESC-less text"],
  ])("%j reads as %j", (input, expected) => {
    expect(stripEscapes(input)).toBe(expected);
  });
});
