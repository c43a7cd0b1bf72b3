import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorTab, LeafId, TerminalTab, WorkbenchTab } from "../panes/types";
import { asLeafId } from "../panes/leaf-id";
import { pasteSafe } from "../terminal/paste";
import type { TerminalReport } from "../terminal/reports";
import { useAgentRuns } from "./agent/agent-runs";
import { TRUST_WAIT_MAX_MS } from "./delegation/readiness";
import { noteManagedAgentExited } from "./delegation/review";
import {
  AGENT_READY_TIMEOUT_MS,
  AGENT_SUBMIT_DELAY_MS,
  type BridgeTerminal,
  SHELL_READY_TIMEOUT_MS,
  createLiveBridge,
  tailWithin,
  TERMINAL_CONTEXT_MAX_CHARS,
} from "./live-bridge";

function terminalTab(id: number, leaf: number, opts: { cwd?: string; paneCwd?: string; private?: boolean } = {}): TerminalTab {
  const leafId = asLeafId(leaf);
  return {
    id,
    kind: "terminal",
    spaceId: "default",
    title: "shell",
    cwd: opts.cwd,
    paneTree: { kind: "leaf", id: leafId, cwd: opts.paneCwd },
    activeLeafId: leafId,
    private: opts.private,
  };
}

function editorTab(id: number, path: string): EditorTab {
  return { id, kind: "editor", spaceId: "default", title: path, path, dirty: false, preview: false, overrideLanguage: null };
}

class FakeTerminal implements BridgeTerminal {
  pasted: string[] = [];
  written: string[] = [];
  /** What was put at the prompt, and whether it was run. */
  typed: Array<[string, boolean]> = [];
  focused = 0;
  constructor(
    public buffer: string | null = "",
    public bracketed: boolean | null = true,
  ) {}
  getBuffer(lines: number) {
    if (this.buffer === null) return null;
    return this.buffer.split("\n").slice(-lines).join("\n");
  }
  focus() {
    this.focused++;
  }
  paste(text: string) {
    if (this.bracketed === null) return false;
    this.pasted.push(text);
    return true;
  }
  bracketedPaste() {
    return this.bracketed;
  }
  write(text: string) {
    this.written.push(text);
  }
  type(text: string, submit: boolean) {
    if (this.bracketed === null) return false;
    this.typed.push([text, submit]);
    return true;
  }
}

/** What the panes' shells see: what was written, whether a program runs, the screen. */
class FakePanes {
  written: Array<[number, string]> = [];
  foreground = new Map<number, boolean>();
  screens = new Map<number, string>();
  gone = new Set<number>();
  /** Panes whose shell drew a marked prompt (shell integration). */
  prompted = new Set<number>();
  /** Panes where the terminal reported claude started. */
  started = new Set<number>();
  exited = new Set<number>();
  listeners = new Map<number, Set<(r: TerminalReport) => void>>();
  commandLine = "claude --settings /run/user/1000/app.tavro.desktop/claude-hooks.json";
  report(leaf: number, ...reports: TerminalReport[]) {
    for (const r of reports) for (const l of [...(this.listeners.get(leaf) ?? [])]) l(r);
  }
}

function setup(
  tabs: WorkbenchTab[],
  activeId: number,
  terminals: Record<number, FakeTerminal> = {},
  dirs: { root?: string | null; start?: string | null; home?: string | null } = {},
  panes = new FakePanes(),
) {
  const state = { tabs, activeId };
  const opened: Array<{ cwd: string | null; title: string }> = [];
  const previews: string[] = [];
  const bridge = createLiveBridge({
    tabs: () => state,
    explorerRoot: () => dirs.root ?? null,
    startDir: () => dirs.start ?? null,
    homeDir: () => dirs.home ?? null,
    terminal: (leaf: LeafId) => terminals[leaf] ?? null,
    openPreview: (url) => previews.push(url),
    newAgentTab: (cwd, title) => {
      opened.push({ cwd, title });
      return { tabId: 77, leafId: asLeafId(78) };
    },
    showPane: () => {},
    hasForegroundProcess: (leaf) => Promise.resolve(panes.foreground.get(leaf) === true),
    writeToLeaf: (leaf, text) => {
      if (panes.gone.has(leaf)) return false;
      panes.written.push([leaf, text]);
      return true;
    },
    runInLeaf: (leaf, command) => {
      if (panes.gone.has(leaf)) return false;
      panes.written.push([leaf, `${command}\r`]);
      return true;
    },
    screenText: (leaf) => panes.screens.get(leaf) ?? null,
    onTerminalReport: (leaf, listener) => {
      const set = panes.listeners.get(leaf) ?? new Set();
      set.add(listener);
      panes.listeners.set(leaf, set);
      return () => set.delete(listener);
    },
    waitForPrompt: (leaf, timeoutMs) =>
      panes.prompted.has(leaf) ? Promise.resolve(true) : new Promise((resolve) => setTimeout(() => resolve(false), timeoutMs)),
    shellAlive: (leaf) => !panes.gone.has(leaf) && !panes.exited.has(leaf),
    agentStarted: (leaf) => panes.started.has(leaf),
    agentCommandLine: () => Promise.resolve(panes.commandLine),
  });
  return { bridge, state, opened, previews, panes };
}

describe("getCwd", () => {
  it("takes the active terminal's pane directory, then the tab's own", () => {
    const { bridge, state } = setup([terminalTab(1, 10, { cwd: "/start", paneCwd: "/pane" }), terminalTab(2, 20, { cwd: "/only-tab" })], 1);
    expect(bridge.getCwd()).toBe("/pane");
    state.activeId = 2;
    expect(bridge.getCwd()).toBe("/only-tab");
  });

  it("with an editor active, takes the last terminal tab that has a directory", () => {
    const tabs = [terminalTab(1, 10, { paneCwd: "/first" }), terminalTab(2, 20, { paneCwd: "/second" }), terminalTab(3, 30), editorTab(4, "/x/a.ts")];
    expect(setup(tabs, 4).bridge.getCwd()).toBe("/second");
  });

  it("falls back to the explorer root, the start directory, the home folder, then nothing", () => {
    const tabs = [editorTab(4, "/x/a.ts")];
    expect(setup(tabs, 4, {}, { root: "/root", start: "/start", home: "/home" }).bridge.getCwd()).toBe("/root");
    expect(setup(tabs, 4, {}, { start: "/start", home: "/home" }).bridge.getCwd()).toBe("/start");
    expect(setup(tabs, 4, {}, { home: "/home" }).bridge.getCwd()).toBe("/home");
    expect(setup(tabs, 4).bridge.getCwd()).toBeNull();
  });
});

describe("getTerminalContext and readLeafBuffer", () => {
  const lines = (n: number, prefix = "line") => Array.from({ length: n }, (_, i) => `${prefix} ${i + 1}`).join("\n");

  it("hands over the last 300 lines", () => {
    const { bridge } = setup([terminalTab(1, 10)], 1, { 10: new FakeTerminal(lines(1000)) });
    const text = bridge.getTerminalContext()!;
    expect(text.split("\n")).toHaveLength(300);
    expect(text.startsWith("line 701\n")).toBe(true);
    expect(text.endsWith("line 1000")).toBe(true);
  });

  it("redacts before the text leaves", () => {
    const { bridge } = setup([terminalTab(1, 10)], 1, { 10: new FakeTerminal('$ env\nDB_PASSWORD="hunter2"') });
    expect(bridge.getTerminalContext()).toBe('$ env\nDB_PASSWORD="<REDACTED>"');
  });

  it("keeps whole lines from the end within the character bound", () => {
    const wide = lines(300, "x".repeat(100));
    const { bridge } = setup([terminalTab(1, 10)], 1, { 10: new FakeTerminal(wide) });
    const text = bridge.getTerminalContext()!;
    expect(text.length).toBeLessThanOrEqual(TERMINAL_CONTEXT_MAX_CHARS);
    expect(wide.endsWith(text)).toBe(true);
    expect(wide[wide.length - text.length - 1]).toBe("\n");
  });

  it("gives nothing for a private terminal, another tab, an empty or unmounted pane", () => {
    const term = new FakeTerminal("secret stuff");
    const priv = setup([terminalTab(1, 10, { private: true })], 1, { 10: term });
    expect(priv.bridge.getTerminalContext()).toBeNull();
    expect(priv.bridge.isActiveTerminalPrivate()).toBe(true);
    // The delegation tools still read a private pane they started, redacted.
    expect(priv.bridge.readLeafBuffer("10")).toBe("secret stuff");

    expect(setup([terminalTab(1, 10), editorTab(2, "/a")], 2, { 10: term }).bridge.getTerminalContext()).toBeNull();
    expect(setup([terminalTab(1, 10)], 1, { 10: new FakeTerminal("") }).bridge.getTerminalContext()).toBeNull();
    expect(setup([terminalTab(1, 10)], 1).bridge.getTerminalContext()).toBeNull();
    expect(setup([terminalTab(1, 10)], 1).bridge.isActiveTerminalPrivate()).toBe(false);
  });

  it("reads any pane by its id, and nothing for an unknown one", () => {
    const { bridge } = setup([terminalTab(1, 10), terminalTab(2, 20)], 1, { 20: new FakeTerminal(`token ghp_${"a1".repeat(18)}`) });
    expect(bridge.readLeafBuffer("20")).toBe("token <REDACTED:github-token>");
    expect(bridge.readLeafBuffer("30")).toBeNull();
    expect(bridge.readLeafBuffer("not a pane")).toBeNull();
  });
});

describe("tailWithin", () => {
  it.each([
    ["short text unchanged", "a\nb", 10, "a\nb"],
    ["whole lines from the end", "aaaa\nbbbb\ncccc", 9, "bbbb\ncccc"],
    ["a line that does not fit whole is left out", "aaaa\nbbbb\ncccc", 8, "cccc"],
    ["one overlong line keeps its end", "abcdefghij", 4, "ghij"],
  ])("%s", (_name, text, max, expected) => {
    expect(tailWithin(text, max)).toBe(expected);
  });
});

describe("injectIntoActivePty", () => {
  it("puts the text at the prompt without running it, then focuses the pane", () => {
    const term = new FakeTerminal();
    const { bridge } = setup([terminalTab(1, 10)], 1, { 10: term });
    expect(bridge.injectIntoActivePty("git status")).toBe(true);
    expect(term.typed).toEqual([["git status", false]]);
    expect(term.written).toEqual([]);
    expect(term.focused).toBe(1);
  });

  it.each([
    ["carriage returns", "ls\r\nrm -rf x\r", "ls\nrm -rf x"],
    ["the end of a bracketed paste (a lone CR is a line break)", "echo hi\x1b[201~\rrm -rf ~", "echo hi[201~\nrm -rf ~"],
    ["other controls, tabs stay", "a\tb\x03\x04\x07\x7f\x9bc", "a\tbc"],
    ["trailing line breaks", "make test\n\n", "make test"],
  ])("takes out %s", (_name, text, expected) => {
    const term = new FakeTerminal();
    setup([terminalTab(1, 10)], 1, { 10: term }).bridge.injectIntoActivePty(text);
    expect(term.typed).toEqual([[expected, false]]);
  });

  it("runs the text only when asked to submit", () => {
    const term = new FakeTerminal();
    setup([terminalTab(1, 10)], 1, { 10: term }).bridge.injectIntoActivePty("claude auth login\r", { submit: true });
    expect(term.typed).toEqual([["claude auth login", true]]);
    expect(term.written).toEqual([]);
  });

  it("writes nothing and answers false without an active terminal pane", () => {
    const term = new FakeTerminal();
    expect(setup([terminalTab(1, 10), editorTab(2, "/a")], 2, { 10: term }).bridge.injectIntoActivePty("ls")).toBe(false);
    expect(setup([terminalTab(1, 10)], 1).bridge.injectIntoActivePty("ls")).toBe(false);
    const hidden = new FakeTerminal("", null);
    expect(setup([terminalTab(1, 10)], 1, { 10: hidden }).bridge.injectIntoActivePty("ls", { submit: true })).toBe(false);
    expect([term.typed, hidden.typed, hidden.written]).toEqual([[], [], []]);
  });

  it("pasteSafe keeps line feeds and tabs only", () => {
    expect(pasteSafe("a\u0000b\u001bc\u0085d\n\te")).toBe("abcd\n\te");
  });
});

describe("the other operations", () => {
  it("answers the active editor's file, the workspace root and opens previews", () => {
    const { bridge, previews } = setup([terminalTab(1, 10), editorTab(2, "/p/a.ts")], 2, {}, { root: "/p", home: "/h" });
    expect(bridge.getActiveFile()).toBe("/p/a.ts");
    expect(bridge.getWorkspaceRoot()).toBe("/p");
    expect(bridge.openPreview("http://127.0.0.1:3000")).toBe(true);
    expect(previews).toEqual(["http://127.0.0.1:3000"]);
  });

  it("starts a managed agent tab titled by the task's first 32 characters", () => {
    const { bridge, opened } = setup([terminalTab(1, 10, { paneCwd: "/work" })], 1);
    const task = "Refactor the parser\n  and add tests for it please";
    expect(bridge.spawnManagedAgent(task, "s-1")).toEqual({ tabId: "77", leafId: "78" });
    expect(opened).toEqual([{ cwd: "/work", title: "claude · Refactor the parser and add test…" }]);
    expect(bridge.spawnManagedAgent("   ", "s-1")).toBeNull();
  });
});

describe("insertAtPrompt", () => {
  it("pastes only while the shell sits at its prompt", async () => {
    const term = new FakeTerminal();
    const panes = new FakePanes();
    const { bridge } = setup([terminalTab(1, 10)], 1, { 10: term }, {}, panes);
    expect(await bridge.insertAtPrompt("git status")).toBe("inserted");
    expect(term.typed).toEqual([["git status", false]]);
    panes.foreground.set(10, true);
    expect(await bridge.insertAtPrompt("ls")).toBe("busy");
    expect(term.typed).toEqual([["git status", false]]);
  });

  it("answers no-terminal with an editor active or no pane mounted", async () => {
    expect(await setup([terminalTab(1, 10), editorTab(2, "/a")], 2, { 10: new FakeTerminal() }).bridge.insertAtPrompt("ls")).toBe("no-terminal");
    expect(await setup([terminalTab(1, 10)], 1).bridge.insertAtPrompt("ls")).toBe("no-terminal");
  });
});

describe("delegated agents", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useAgentRuns.setState({ runs: {} });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const PASTED = "\x1b[200~Fix the build\nthen run [31mtests\x1b[201~";
  // The agent's screen once its input box is drawn (as claude 2.x draws it).
  const RULE = "─".repeat(40);
  const INPUT = `${RULE}\n❯ \n${RULE}\n  ? for shortcuts`;
  // Its folder-trust question, whose default answer is "No, exit".
  const TRUST = "Quick safety check: Is this a project you created or one you trust?\n❯ No, exit\n  Yes, I trust this folder\nEnter to confirm · Esc to cancel";

  const start = (panes: FakePanes, terminals: Record<number, FakeTerminal> = {}) => {
    const { bridge } = setup([terminalTab(1, 10, { paneCwd: "/work" })], 1, terminals, {}, panes);
    expect(bridge.spawnManagedAgent("  Fix the build\nthen run \u001b[31mtests\n", "s-1")).toEqual({ tabId: "77", leafId: "78" });
    return bridge;
  };
  const integrated = () => {
    const panes = new FakePanes();
    panes.prompted.add(78);
    return panes;
  };
  /** Lets the pending promises and timers of the launch run. */
  const settle = () => vi.advanceTimersByTimeAsync(0);
  /** A launched agent that has started and asks whether the folder is trusted. */
  const atTrustQuestion = async () => {
    const panes = integrated();
    start(panes);
    await settle();
    panes.report(78, { kind: "command" }, { kind: "paste-mode", on: true });
    panes.started.add(78);
    panes.screens.set(78, TRUST);
    return panes;
  };

  describe("with shell integration: the terminal's reports decide", () => {
    it("starts claude with its per-run hooks, pastes once the agent reads its input, then Enter", async () => {
      const panes = integrated();
      start(panes);
      expect(useAgentRuns.getState().get(78)).toMatchObject({ sessionId: "s-1", task: "Fix the build then run \u001b[31mtests", phase: "spawning", cwd: "/work" });
      await settle();
      expect(panes.written).toEqual([[78, `${panes.commandLine}\r`]]);
      // The command started, the shell turned bracketed paste off: still the shell's line editing.
      panes.report(78, { kind: "command" }, { kind: "paste-mode", on: false });
      panes.started.add(78);
      panes.screens.set(78, INPUT);
      await vi.advanceTimersByTimeAsync(1000);
      expect(panes.written).toHaveLength(1);
      panes.report(78, { kind: "paste-mode", on: true });
      while (panes.written.length < 2) await vi.advanceTimersByTimeAsync(10);
      expect(panes.written[1]).toEqual([78, PASTED]);
      expect(useAgentRuns.getState().get(78)?.phase).toBe("working");
      await vi.advanceTimersByTimeAsync(AGENT_SUBMIT_DELAY_MS - 5);
      expect(panes.written).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(5);
      expect(panes.written[2]).toEqual([78, "\r"]);
    });

    it.each<[string, (panes: FakePanes) => void]>([
      ["paste mode from the shell's own prompt, before the command", (p) => {
        p.report(78, { kind: "paste-mode", on: true }, { kind: "command" });
        p.started.add(78);
      }],
      ["no started signal for claude", (p) => p.report(78, { kind: "command" }, { kind: "paste-mode", on: true })],
      ["a foreground program with a quiet screen (the guess without integration)", (p) => {
        p.foreground.set(78, true);
        p.screens.set(78, "? for shortcuts");
      }],
    ])("is not ready with %s, and gives up after 8 s with one warning", async (_name, arrange) => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const panes = integrated();
      start(panes);
      await settle();
      arrange(panes);
      await vi.advanceTimersByTimeAsync(AGENT_READY_TIMEOUT_MS + 500);
      expect(panes.written).toEqual([[78, `${panes.commandLine}\r`]]);
      expect(useAgentRuns.getState().get(78)).toBeUndefined();
      expect(warn.mock.calls).toEqual([["[tavro] Claude TUI did not appear in time; aborting prompt send"]]);
    });

    it.each(["Do you trust the files in this folder?", TRUST])(
      "waits for as long as the agent asks %j, and takes the task once it is answered",
      async (question) => {
        const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
        const panes = integrated();
        start(panes);
        await settle();
        panes.screens.set(78, question);
        panes.report(78, { kind: "command" }, { kind: "paste-mode", on: true });
        panes.started.add(78);
        // The user reads the question for longer than the launch limit; the dock says whose turn it is.
        await vi.advanceTimersByTimeAsync(AGENT_READY_TIMEOUT_MS * 3);
        expect(panes.written).toHaveLength(1);
        expect(useAgentRuns.getState().get(78)).toMatchObject({ phase: "spawning", status: "waiting" });
        panes.screens.set(78, INPUT);
        await vi.advanceTimersByTimeAsync(200);
        expect(panes.written[1]).toEqual([78, PASTED]);
        expect(warn).not.toHaveBeenCalled();
      },
    );

    it("gives up on a trust question that never goes away, and says the agent did not start", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const panes = integrated();
      start(panes);
      await settle();
      panes.screens.set(78, "Do you trust the files in this folder?");
      await vi.advanceTimersByTimeAsync(TRUST_WAIT_MAX_MS - 1000);
      expect(useAgentRuns.getState().get(78)).toBeDefined();
      await vi.advanceTimersByTimeAsync(2000);
      expect(useAgentRuns.getState().get(78)).toBeUndefined();
      expect(useAgentRuns.getState().sessionRuns("s-1").map((r) => r.status)).toEqual(["failed"]);
      expect(warn).toHaveBeenCalledTimes(1);
    });

    // Bracketed paste comes on before the agent draws anything, and what it draws first may be
    // its question: a paste and an Enter then would answer "No, exit" for the user.
    it("never hands the task over before the agent's input box is on the screen", async () => {
      const panes = integrated();
      start(panes);
      await settle();
      panes.report(78, { kind: "command" }, { kind: "paste-mode", on: true });
      panes.started.add(78);
      panes.screens.set(78, "");
      await vi.advanceTimersByTimeAsync(1000);
      panes.screens.set(78, TRUST);
      await vi.advanceTimersByTimeAsync(1000);
      expect(panes.written).toHaveLength(1);
      expect(useAgentRuns.getState().get(78)?.status).toBe("waiting");
      panes.screens.set(78, INPUT);
      await vi.advanceTimersByTimeAsync(200);
      expect(panes.written[1]).toEqual([78, PASTED]);
      expect(useAgentRuns.getState().get(78)).toMatchObject({ phase: "working", status: "working" });
    });

    it("an agent that exits at its question (\"No, exit\") is reported as exited", async () => {
      const panes = await atTrustQuestion();
      await vi.advanceTimersByTimeAsync(500);
      panes.report(78, { kind: "command-end" }, { kind: "prompt" });
      await vi.advanceTimersByTimeAsync(200);
      expect(panes.written).toHaveLength(1);
      expect(useAgentRuns.getState().get(78)).toBeUndefined();
      expect(useAgentRuns.getState().sessionRuns("s-1").map((r) => r.status)).toEqual(["exited"]);
    });

    // Its hooks tell of the exit before the shell's prompt is back: the line stays, saying so.
    it("an agent whose exit its hooks report first stays listed as exited", async () => {
      const panes = await atTrustQuestion();
      await vi.advanceTimersByTimeAsync(500);
      noteManagedAgentExited(78);
      await vi.advanceTimersByTimeAsync(AGENT_READY_TIMEOUT_MS * 2);
      panes.report(78, { kind: "command-end" }, { kind: "prompt" });
      await vi.advanceTimersByTimeAsync(AGENT_READY_TIMEOUT_MS * 2);
      expect(panes.written).toHaveLength(1);
      expect(useAgentRuns.getState().sessionRuns("s-1").map((r) => r.status)).toEqual(["exited"]);
    });

    it("stops without a warning when the agent's command ends or the shell exits first", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const panes = integrated();
      start(panes);
      await settle();
      panes.report(78, { kind: "command" }, { kind: "command-end" }, { kind: "prompt" });
      await vi.advanceTimersByTimeAsync(200);
      expect(useAgentRuns.getState().get(78)).toBeUndefined();

      const second = integrated();
      start(second);
      await settle();
      second.exited.add(78);
      await vi.advanceTimersByTimeAsync(200);
      expect(useAgentRuns.getState().get(78)).toBeUndefined();
      expect(warn).not.toHaveBeenCalled();
      expect(second.written).toHaveLength(1);
    });
  });

  describe("without shell integration: a foreground program and a quiet screen", () => {
    it("waits for the shell's first prompt up to 4 s, then starts claude and pastes once the screen settles", async () => {
      const panes = new FakePanes();
      start(panes);
      await vi.advanceTimersByTimeAsync(SHELL_READY_TIMEOUT_MS - 10);
      expect(panes.written).toEqual([]);
      await vi.advanceTimersByTimeAsync(10);
      expect(panes.written).toEqual([[78, `${panes.commandLine}\r`]]);
      // The shell is still at its prompt: nothing is pasted.
      await vi.advanceTimersByTimeAsync(1000);
      expect(panes.written).toHaveLength(1);
      panes.foreground.set(78, true);
      panes.screens.set(78, "Welcome to Claude Code");
      await vi.advanceTimersByTimeAsync(300);
      panes.screens.set(78, INPUT);
      await vi.advanceTimersByTimeAsync(200);
      expect(panes.written).toHaveLength(1);
      while (panes.written.length < 2) await vi.advanceTimersByTimeAsync(10);
      expect(panes.written[1]).toEqual([78, PASTED]);
    });

    it("waits while the agent asks whether to trust the folder", async () => {
      const panes = new FakePanes();
      panes.foreground.set(78, true);
      panes.screens.set(78, "Do you trust the files in this folder?");
      start(panes);
      await vi.advanceTimersByTimeAsync(SHELL_READY_TIMEOUT_MS + 3000);
      expect(panes.written).toHaveLength(1);
      panes.screens.set(78, INPUT);
      await vi.advanceTimersByTimeAsync(1000);
      expect(panes.written[1]![1]).toContain("Fix the build");
    });

    it("without bracketed paste the prompt goes as one line", async () => {
      const panes = new FakePanes();
      panes.foreground.set(78, true);
      panes.screens.set(78, INPUT);
      start(panes, { 78: new FakeTerminal("", false) });
      await vi.advanceTimersByTimeAsync(SHELL_READY_TIMEOUT_MS + 1500);
      expect(panes.written[1]).toEqual([78, "Fix the build then run [31mtests"]);
    });

    it("gives up after 8 s when the agent never comes up, and removes the run", async () => {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const panes = new FakePanes();
      start(panes);
      await vi.advanceTimersByTimeAsync(SHELL_READY_TIMEOUT_MS + AGENT_READY_TIMEOUT_MS + 500);
      expect(useAgentRuns.getState().get(78)).toBeUndefined();
      expect(panes.written).toEqual([[78, `${panes.commandLine}\r`]]);
    });
  });

  it("a pane that cannot be written removes the run", async () => {
    const panes = integrated();
    panes.gone.add(78);
    start(panes);
    await settle();
    expect(useAgentRuns.getState().get(78)).toBeUndefined();
  });
});
