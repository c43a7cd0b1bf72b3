import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Action } from "../../actions";
import { buildEntries } from "./entries";
import { bestScore, fuzzyScore } from "./fuzzy";
import { type PaletteEntry, parseInput, rankCommands, rankThemes, type PaletteMode } from "./model";
import { MRU_KEY, readMru, recordUse } from "./mru";
import { contentSource, historySource, SearchRunner, type SearchSource, type SearchState } from "./search";

describe("fuzzy score", () => {
  it.each<[string, string, number | null]>([
    ["set", "Open settings", 32],
    ["set", "settings", 40],
    ["nt", "new tab", 29],
    ["nt", "New terminal", 28],
    ["nt", "New block terminal", 28],
    ["", "anything", 0],
    ["toolong", "short", null],
    ["xz", "New terminal", null],
    // A camel-case hump scores, a lower-case one does not.
    ["t", "newTab", 1 + 7 + 0],
    ["nT", "newTab", 20 + 1 + 7 - 2 + 1],
  ])("%s in %s", (query, text, expected) => {
    expect(fuzzyScore(query, text)).toBe(expected);
  });

  it("an entry scores its best text", () => {
    expect(bestScore("nt", ["New terminal", "Tabs", "shell", "terminal", "new tab"])).toBe(29);
    expect(bestScore("zz", ["New terminal", "Tabs"])).toBeNull();
  });
});

const run = () => {};
function entry(id: string, title: string, group: PaletteEntry["group"], keywords: string[] = []): PaletteEntry {
  return { id, title, group, keywords, run };
}

const ENTRIES: PaletteEntry[] = [
  entry("settings.open", "Open settings", "General", ["preferences", "config"]),
  entry("theme.pick", "Change theme...", "General", ["theme", "appearance", "color", "dark", "light"]),
  entry("shortcuts.open", "Keyboard shortcuts", "General", ["keys", "keybindings", "settings"]),
  entry("spaces.new", "New Space", "Spaces", ["space", "session", "workspace", "group", "create"]),
  entry("tab.new", "New terminal", "Tabs", ["shell", "terminal", "new tab"]),
  entry("tab.newBlock", "New block terminal", "Tabs", ["blocks", "command blocks", "terminal"]),
  entry("pane.splitRight", "Split pane right", "Panes", ["terminal", "pane", "split", "right", "column"]),
];

const ids = (groups: ReturnType<typeof rankCommands>) => groups.flatMap((g) => g.entries.map((e) => e.id));

describe("commands mode", () => {
  it("without a term keeps the built order, grouped", () => {
    const groups = rankCommands(ENTRIES, "", {});
    expect(groups.map((g) => g.group)).toEqual(["General", "Spaces", "Tabs", "Panes"]);
    expect(ids(groups)).toEqual(ENTRIES.map((e) => e.id));
  });

  it("without a term puts the most recently used first in their groups", () => {
    const groups = rankCommands(ENTRIES, "", { "tab.newBlock": 5, "shortcuts.open": 3, "settings.open": 9 });
    expect(ids(groups)).toEqual(["settings.open", "shortcuts.open", "theme.pick", "spaces.new", "tab.newBlock", "tab.new", "pane.splitRight"]);
  });

  it("ranks 'set': the keyword settings (40) beats the title Open settings (32)", () => {
    const groups = rankCommands(ENTRIES, "set", {});
    expect(groups[0]?.entries.map((e) => e.id)).toEqual(["shortcuts.open", "settings.open"]);
  });

  it("ranks 'nt': New terminal (29) over New block terminal (28)", () => {
    const tabs = rankCommands(ENTRIES, "nt", {}).find((g) => g.group === "Tabs");
    expect(tabs?.entries.map((e) => e.id)).toEqual(["tab.new", "tab.newBlock"]);
  });

  it("breaks ties by last use, and matches the group name", () => {
    const panes = rankCommands(ENTRIES, "panes", {});
    expect(ids(panes)).toEqual(["pane.splitRight"]);
    const tied = rankCommands(
      [entry("a", "Alpha one", "General"), entry("b", "Alpha two", "General")],
      "alpha",
      { b: 10 },
    );
    expect(ids(tied)).toEqual(["b", "a"]);
  });

  it("drops what does not match, down to nothing", () => {
    expect(rankCommands(ENTRIES, "zzzz", {})).toEqual([]);
  });
});

describe("input modes", () => {
  const all = new Set<PaletteMode>(["commands", "content", "history", "help"]);
  const none = new Set<PaletteMode>(["commands", "help"]);
  it.each<[string, ReadonlySet<PaletteMode>, PaletteMode, string]>([
    ["> git st", all, "history", "git st"],
    ["#  needle ", all, "content", "needle"],
    ["?", all, "help", ""],
    ["split", all, "commands", "split"],
    ["  split ", all, "commands", "split"],
    // Without a search behind it a sigil is just text.
    ["#needle", none, "commands", "#needle"],
    [">ls", none, "commands", ">ls"],
  ])("%j", (input, available, mode, term) => {
    expect(parseInput(input, available)).toEqual({ mode, term });
  });
});

describe("themes page", () => {
  const themes = [
    { id: "tavro-flame", name: "Tavro Flame" },
    { id: "nord", name: "Nord" },
    { id: "rose-pine", name: "Rosé Pine" },
  ];
  it("lists every theme without a term and the matching ones by score with one", () => {
    expect(rankThemes(themes, "").map((t) => t.id)).toEqual(["tavro-flame", "nord", "rose-pine"]);
    expect(rankThemes(themes, "rp").map((t) => t.id)).toEqual(["rose-pine"]);
    expect(rankThemes(themes, "no").map((t) => t.id)).toEqual(["nord"]);
    expect(rankThemes(themes, "qq")).toEqual([]);
  });
});

describe("recently used commands", () => {
  beforeEach(() => localStorage.clear());

  it("records the time of each use", () => {
    recordUse("tab.new", 100);
    recordUse("settings.open", 200);
    recordUse("tab.new", 300);
    expect(readMru()).toEqual({ "tab.new": 300, "settings.open": 200 });
  });

  it("keeps 120 ids, dropping the oldest", () => {
    for (let i = 0; i < 121; i++) recordUse(`cmd.${i}`, 1000 + i);
    const mru = readMru();
    expect(Object.keys(mru)).toHaveLength(120);
    expect(mru["cmd.0"]).toBeUndefined();
    expect(mru["cmd.120"]).toBe(1120);
  });

  it("reads an unreadable value as empty", () => {
    localStorage.setItem(MRU_KEY, "{not json");
    expect(readMru()).toEqual({});
    recordUse("tab.new", 5);
    expect(readMru()).toEqual({ "tab.new": 5 });
    localStorage.setItem(MRU_KEY, "[1,2]");
    expect(readMru()).toEqual({});
  });
});

describe("searches", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function runner<Hit>(source: SearchSource<Hit>) {
    const states: Array<SearchState<Hit>["status"]> = [];
    const r = new SearchRunner<Hit>(source, (s) => states.push(s.status));
    return { r, states };
  }

  it("content: needs a root and two characters, searches 140 ms after typing stops", async () => {
    let root: string | null = null;
    const grep = vi.fn(async (pattern: string) => ({ hits: [{ path: `/w/${pattern}.ts`, rel: `${pattern}.ts`, line: 3, text: "x" }] }));
    const { r } = runner(contentSource({ root: () => root, grep, openAt: () => {} }));
    r.update("ab");
    expect(r.state).toEqual({ status: "blocked", text: "commandPalette.disabled.noWorkspaceRoot" });
    root = "/w";
    r.update("a");
    expect(r.state.status).toBe("short");
    r.update("ab");
    expect(r.state.status).toBe("loading");
    await vi.advanceTimersByTimeAsync(139);
    expect(grep).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(grep).toHaveBeenCalledWith("ab", "/w");
    expect(r.state).toEqual({ status: "done", hits: [{ path: "/w/ab.ts", rel: "ab.ts", line: 3, text: "x" }] });
  });

  it("content: typing on before the answer discards it", async () => {
    let release: (v: { hits: [] }) => void = () => {};
    const grep = vi
      .fn()
      .mockImplementationOnce(() => new Promise((resolve) => (release = resolve)))
      .mockImplementation(async () => ({ hits: [{ path: "/w/b", rel: "b", line: 1, text: "new" }] }));
    const { r } = runner(contentSource({ root: () => "/w", grep, openAt: () => {} }));
    r.update("ab");
    await vi.advanceTimersByTimeAsync(140);
    r.update("abc");
    release({ hits: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect(r.state.status).toBe("loading");
    await vi.advanceTimersByTimeAsync(140);
    expect(r.state).toEqual({ status: "done", hits: [{ path: "/w/b", rel: "b", line: 1, text: "new" }] });
  });

  it("content: a failure keeps its text and a retry searches again", async () => {
    const grep = vi.fn().mockRejectedValueOnce("fs_grep_interactive failed: bad pattern").mockResolvedValue({ hits: [] });
    const { r } = runner(contentSource({ root: () => "/w", grep, openAt: () => {} }));
    r.update("((");
    await vi.advanceTimersByTimeAsync(140);
    expect(r.state).toEqual({ status: "error", error: "fs_grep_interactive failed: bad pattern" });
    r.retry();
    await vi.advanceTimersByTimeAsync(140);
    expect(r.state).toEqual({ status: "done", hits: [] });
    expect(grep).toHaveBeenCalledTimes(2);
  });

  it("history: needs a terminal, searches an empty term after 80 ms, drops repeats, reads failures as empty", async () => {
    let insert: ((text: string) => void) | null = null;
    const commands = vi.fn().mockResolvedValueOnce(["ls", "git status", "ls", "make"]).mockRejectedValue("no history");
    const { r } = runner(historySource({ insert: () => insert, commands }));
    r.update("");
    expect(r.state).toEqual({ status: "blocked", text: "commandPalette.openTerminalHistory" });
    const typed: string[] = [];
    insert = (text) => typed.push(text);
    r.update("");
    await vi.advanceTimersByTimeAsync(80);
    expect(commands).toHaveBeenCalledWith("");
    expect(r.state).toEqual({ status: "done", hits: ["ls", "git status", "make"] });
    r.update("g");
    await vi.advanceTimersByTimeAsync(80);
    expect(r.state).toEqual({ status: "done", hits: [] });
    historySource({ insert: () => insert, commands }).choose("git status");
    expect(typed).toEqual(["git status"]);
  });
});

describe("entries from registered actions", () => {
  it("lists only actions with a palette entry, in the built order, with their bindings and disabled reasons", () => {
    const actions: Action[] = [
      { id: "tab.close", run, palette: { title: "Close", group: "Tabs", keywords: [], disabledReason: () => ({ text: "Last tab" }) } },
      { id: "view.zoomIn", run },
      { id: "spaces.switch.b", run, palette: { title: { text: "Switch to B" }, group: "Spaces", keywords: [], shortcutId: null } },
      { id: "tab.new", run, palette: { title: "New", group: "Tabs", keywords: ["shell"] } },
      { id: "settings.open", run, palette: { title: "Settings", group: "General", keywords: [] } },
      { id: "spaces.new", run, palette: { title: "New Space", group: "Spaces", keywords: [], shortcutId: null } },
    ];
    const own: PaletteEntry[] = [entry("theme.pick", "Change theme...", "General")];
    const built = buildEntries(actions, own, {
      text: (v) => (typeof v === "string" ? `t(${v})` : v.text),
      shortcut: (id) => (id === "tab.new" ? "Ctrl T" : null),
    });
    expect(built.map((e) => e.id)).toEqual(["settings.open", "theme.pick", "spaces.new", "spaces.switch.b", "tab.new", "tab.close"]);
    const byId = new Map(built.map((e) => [e.id, e]));
    expect(byId.get("tab.new")).toMatchObject({ title: "t(New)", shortcut: "Ctrl T", disabledReason: null });
    expect(byId.get("tab.close")).toMatchObject({ disabledReason: "Last tab" });
    expect(byId.get("spaces.switch.b")).toMatchObject({ title: "Switch to B", shortcut: null });
  });
});
