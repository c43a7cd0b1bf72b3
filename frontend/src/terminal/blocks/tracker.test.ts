// The block tracker on a real emulator that is never opened (no renderer: parser, buffer and
// markers only), fed the byte streams shells with the integration scripts send in block mode.
import { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";
import type { BlockMode } from "../leaves/leaf-registry";
import { parseExitCode, splitMark } from "./marks";
import { BlockTracker, MAX_BLOCKS } from "./tracker";

const ESC = "\x1b";
const osc = (body: string) => `${ESC}]${body}${ESC}\\`;
const D = (status?: string) => osc(status === undefined ? "133;D" : `133;D;${status}`);
const C = (command?: string) => osc(command === undefined ? "133;C" : `133;C;${command}`);
const cwd = (path: string) => osc(`7;file://host${path}`);
const A = osc("133;A");
const B = osc("133;B");

/** One prompt as the block-mode scripts draw it: marks and blank rows instead of a prompt. */
const prompt = (path: string, status: string | null, first = false) =>
  `${status === null ? "" : D(status)}${cwd(path)}${A}${first ? "\n" : "\n\n"}${B}`;
/** The user's line echoed by the shell, then the command's mark and output. */
const run = (command: string, output: string, withText = true) =>
  `${command}\r\n${C(withText ? command : undefined)}${output.replace(/\n/g, "\r\n")}`;

function setup(rows = 10) {
  const term = new Terminal({ cols: COLS, rows, scrollback: 500, allowProposedApi: true });
  // The unopened emulator draws no selection: keep what it is asked to select.
  let selection: [number, number] | null = null;
  term.selectLines = (a, b) => void (selection = [a, b]);
  term.hasSelection = () => selection !== null;
  term.clearSelection = () => void (selection = null);
  let clock = 1000;
  const modes: BlockMode[] = [];
  const cwds: string[] = [];
  const tracker = new BlockTracker(term, {
    readCwd: (payload) => (payload.startsWith("file://host/") ? payload.slice("file://host".length) : null),
    onCwd: (p) => cwds.push(p),
    onMode: (m) => modes.push(m),
    measure: () => ({ rowHeight: 10, offset: 0 }),
    now: () => (clock += 250),
    schedule: () => () => {},
  });
  tracker.attach();
  const write = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));
  return { term, tracker, write, modes, cwds, selection: () => selection };
}

const summary = (t: BlockTracker) => t.entries.map((b) => [b.command, b.cwd, b.exitCode]);

describe("block tracker", () => {
  it("turns a bash session (C without text) into blocks with their exit codes and output", async () => {
    const { tracker, write, modes, cwds } = setup();
    await write(D("0") + prompt("/home/u", null, true));
    expect(tracker.entries).toHaveLength(0);
    await write(run("echo one", "one\n", false) + prompt("/home/u", "0"));
    await write(run("false", "", false) + prompt("/home/u", "1"));
    await write(run("cd /tmp && ls nope", "ls: nope: No such file\n", false) + prompt("/tmp", "2"));
    expect(summary(tracker)).toEqual([
      ["", "/home/u", 0],
      ["", "/home/u", 1],
      ["", "/home/u", 2],
    ]);
    expect(tracker.readBlock("b1")?.output).toBe("one");
    expect(tracker.readBlock("b2")?.output).toBe("");
    expect(tracker.readBlock("b3")).toEqual({ command: "", cwd: "/home/u", exitCode: 2, output: "ls: nope: No such file" });
    expect([...new Set(cwds)]).toEqual(["/home/u", "/tmp"]);
    expect(modes).toEqual(["running", "prompt", "running", "prompt", "running", "prompt"]);
    expect(tracker.mode).toBe("prompt");
  });

  it("keeps the command text of zsh and fish and ignores directory reports while a command runs", async () => {
    const { tracker, write, cwds } = setup();
    await write(prompt("/w", "0", true));
    await write(run("cd sub; printf 'a  \\n\\n'", `a  \n${cwd("/w/sub")}\n`) + prompt("/w/sub", "0"));
    expect(summary(tracker)).toEqual([["cd sub; printf 'a  \\n\\n'", "/w", 0]]);
    expect(tracker.readBlock("b1")?.output).toBe("a");
    expect(cwds).toEqual(["/w", "/w/sub"]);
  });

  it("leaves out of a block the echo of keys typed after it ended, before the shell drew its prompt", async () => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true));
    // The terminal echoes "false" on the end mark's row; the shell then draws its prompt and the line.
    await write(run("echo alpha; echo beta", "alpha\nbeta\n", false) + D("0") + "false");
    await write(cwd("/w") + A + "\n\n" + B + "false");
    await write(run("false", "", false) + D("1") + "ls");
    await write(cwd("/w") + A + "\n\n" + B + "ls");
    await write(run("printf unended", "unended", false) + prompt("/w", "0"));
    expect(["b1", "b2", "b3"].map((id) => tracker.readBlock(id)?.output)).toEqual(["alpha\nbeta", "", "unended"]);
  });

  it("finishes a block with an unknown code when a second C comes first; a status that is no number is unknown", async () => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true) + run("one", "1\n") + run("two", "2\n") + prompt("/w", "oops"));
    expect(summary(tracker)).toEqual([
      ["one", "/w", null],
      ["two", "/w", null],
    ]);
    const { blocks } = tracker.visibleBlocks();
    expect(blocks.map((b) => [b.id, b.ok, b.running])).toEqual([
      ["b1", true, false],
      ["b2", true, false],
    ]);
  });

  it("follows nested prompts: an inner shell's marks end the outer block and make blocks of their own", async () => {
    const { tracker, write } = setup(20);
    await write(prompt("/w", "0", true));
    await write(run("bash", "") + prompt("/w", "0", true));
    await write(run("echo in", "in\n") + prompt("/w", "0"));
    await write(run("exit", "exit\n") + prompt("/w", "0"));
    expect(summary(tracker)).toEqual([
      ["bash", "/w", 0],
      ["echo in", "/w", 0],
      ["exit", "/w", 0],
    ]);
    expect(tracker.readBlock("b2")?.output).toBe("in");
    expect(tracker.live).toBeNull();
  });

  it("reports the alternate screen as its own mode and draws no blocks there", async () => {
    const { tracker, write, modes } = setup();
    await write(prompt("/w", "0", true) + run("ls", "a b\n") + prompt("/w", "0"));
    await write(run("vim", `${ESC}[?1049h${ESC}[2Jediting`));
    expect(tracker.mode).toBe("alt");
    expect(tracker.visibleBlocks()).toEqual({ blocks: [], sticky: null });
    expect(tracker.promptTop()).toBeNull();
    await write(`${ESC}[?1049l`);
    expect(tracker.mode).toBe("running");
    await write(prompt("/w", "0"));
    expect(modes).toEqual(["running", "prompt", "running", "alt", "running", "prompt"]);
    expect(summary(tracker)).toEqual([
      ["ls", "/w", 0],
      ["vim", "/w", 0],
    ]);
    expect(tracker.readBlock("b1")?.output).toBe("a b");
  });

  it.each([
    ["erases the screen", `${ESC}[H${ESC}[2J`],
    ["erases the screen and the scroll-back", `${ESC}[H${ESC}[2J${ESC}[3J`],
  ])("stops drawing the blocks a command that %s took away, and keeps tracking after it", async (_name, clear) => {
    const { tracker, write, term } = setup();
    await write(prompt("/w", "0", true) + run("echo keep", "keep\n") + prompt("/w", "0"));
    // zsh's clear: the command erases the screen, the next prompt erases it again.
    await write(run("clear", clear) + D("0") + `${ESC}[2J${ESC}[H` + cwd("/w") + A + "\n" + B);
    await write(run("echo after", "after\n") + prompt("/w", "0"));
    expect(summary(tracker).map((s) => s[0])).toEqual(["echo keep", "clear", "echo after"]);
    expect(tracker.range(tracker.entries[0]!)).toBeNull();
    expect(tracker.readBlock("b3")?.output).toBe("after");
    const view = tracker.visibleBlocks();
    expect(view.blocks.map((b) => b.id)).toEqual(["b3"]);
    expect(view.blocks[0]!.top).toBeGreaterThanOrEqual(0);
    expect(view.blocks[0]!.bottom).toBeLessThanOrEqual(term.rows * 10);
  });

  it("measures blocks in view, the sticky block, the live block and the prompt row", async () => {
    const { tracker, write, term } = setup(10);
    await write(prompt("/w", "0", true));
    await write(run("seq 1 3", "1\n2\n3\n") + prompt("/w", "0"));
    const start = tracker.range(tracker.entries[0]!)!;
    let view = tracker.visibleBlocks();
    expect(view.blocks).toHaveLength(1);
    const box = view.blocks[0]!;
    const first = term.buffer.active.viewportY;
    expect(box.top).toBe((start[0] - first) * 10);
    expect(box.bottom).toBe((start[1] - first + 1) * 10);
    expect(box.headerTop).toBe(Math.max(0, box.top - 25));
    expect(tracker.promptTop()).toBe(term.buffer.active.cursorY * 10);

    // A long command scrolls the first block's start out of view.
    await write(run("seq 1 12", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"));
    view = tracker.visibleBlocks();
    const live = view.blocks[view.blocks.length - 1]!;
    expect(live).toMatchObject({ id: "b2", running: true, exitCode: null, finishedAt: null });
    expect(view.sticky?.id).toBe("b2");
    expect(live.top).toBeLessThan(0);
    expect(live.headerTop).toBe(live.top - 25);
  });

  it("selects and navigates blocks: Up starts at the newest, Down without a selection does nothing", async () => {
    const { tracker, write, term, selection } = setup(30);
    await write(prompt("/w", "0", true));
    for (const n of [1, 2, 3]) await write(run(`echo ${n}`, `${n}\n`) + prompt("/w", n === 2 ? "127" : "0"));
    tracker.navigate(1);
    expect(tracker.selectedId).toBeNull();
    tracker.navigate(-1);
    expect(tracker.selectedId).toBe("b3");
    expect(selection()).toEqual(tracker.range(tracker.entries[2]!));
    tracker.navigate(-1);
    tracker.navigate(-1);
    expect(tracker.selectedId).toBe("b1");
    tracker.navigate(-1);
    expect(tracker.selectedId).toBe("b1");
    tracker.navigate(1);
    expect(tracker.selectedId).toBe("b2");
    expect(tracker.entries[1]!.exitCode).toBe(127);
    expect(tracker.visibleBlocks().blocks[1]!.ok).toBe(false);

    // Clicking a block selects it; clicking it again clears the selection.
    const r = tracker.range(tracker.entries[0]!)!;
    const y = (r[0] - term.buffer.active.viewportY) * 10 + 5;
    tracker.selectBlockAt(y);
    expect(tracker.selectedId).toBe("b1");
    tracker.selectBlockAt(y);
    expect(tracker.selectedId).toBeNull();
    expect(tracker.clearSelection()).toBe(false);
    tracker.selectBlockAt(y);
    expect(tracker.clearSelection()).toBe(true);
  });

  it("stands a block's header above the command line the shell echoed, however many rows it wrapped into", async () => {
    const { tracker, write } = setup(20);
    await write(prompt("/w", "0", true) + run("echo " + "w".repeat(125), "done\n") + prompt("/w", "0"));
    const [block] = tracker.visibleBlocks().blocks;
    // Cols 60: the echoed line takes rows 1 to 3, the output starts at row 4.
    expect(block).toMatchObject({ id: "b1", top: 40 });
    expect(block!.headerTop).toBe(0);
    await write(run("ls", "x\n") + prompt("/w", "0"));
    const second = tracker.visibleBlocks().blocks[1]!;
    expect(second.headerTop).toBe(second.top - 25);
  });

  it("tells of a prompt the shell draws anew without a command (back from the raw view), whose row moved", async () => {
    const term = new Terminal({ cols: 60, rows: 10, allowProposedApi: true });
    const pending: Array<() => void> = [];
    const tops: Array<number | null> = [];
    const tracker = new BlockTracker(term, {
      readCwd: () => null,
      onView: () => tops.push(tracker.promptTop()),
      measure: () => ({ rowHeight: 10, offset: 0 }),
      schedule: (run) => {
        pending.push(run);
        return () => {};
      },
    });
    tracker.attach();
    const write = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));
    const flush = () => {
      for (const run of pending.splice(0)) run();
    };
    await write(`own-prompt> ${B}`);
    flush();
    expect(tops.at(-1)).toBe(0);
    // bash redraws the raw prompt's line, takes the empty line, and draws the block view's prompt.
    await write(`\x07\r${ESC}[K\rown-prompt> ${B}\r\n${D("0")}${A}\r\n\r\n${B}`);
    flush();
    expect(tops.at(-1)).toBe(30);
  });

  it("reads what the shell holds in its own line at the prompt, and nothing while a command runs", async () => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true));
    expect(tracker.shellLineText()).toBe("");
    await write("echo typed");
    expect(tracker.shellLineText()).toBe("echo typed");
    await write("\b\b\b\b\b");
    expect(tracker.shellLineText()).toBe("echo ");
    tracker.expectCommand();
    expect(tracker.mode).toBe("running");
    expect(tracker.shellLineText()).toBeNull();
    await write("\r\n" + C("echo") + "\r\n" + prompt("/w", "0"));
    expect(tracker.mode).toBe("prompt");
    expect(tracker.entries).toHaveLength(1);
  });

  it("gives its blocks to the emulator that replays its screen, placed by the cursor", async () => {
    const first = setup(10);
    const screen = prompt("/w", "0", true) + run("echo one", "one\n") + prompt("/w", "0") + run("echo two", "two\n") + prompt("/w", "1");
    await first.write(screen);
    const saved = first.tracker.saveState();
    const second = setup(10);
    // The replay: the same screen without the marks, after lines the first emulator had dropped.
    await second.write("old\r\nlines\r\n" + screen.replace(/\x1b\][^\x1b]*\x1b\\/g, ""));
    second.tracker.restoreState(saved);
    expect(summary(second.tracker)).toEqual(summary(first.tracker));
    expect(second.tracker.readBlock("b2")).toEqual(first.tracker.readBlock("b2"));
    await second.write(run("echo three", "three\n") + prompt("/w", "0"));
    expect(second.tracker.entries.map((b) => b.id)).toEqual(["b1", "b2", "b3"]);
  });

  it("tracks at most the newest thousand blocks", async () => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true));
    let stream = "";
    for (let i = 1; i <= MAX_BLOCKS + 1; i++) stream += C(`c${i}`) + D("0");
    await write(stream);
    expect(tracker.entries).toHaveLength(MAX_BLOCKS);
    expect(tracker.entries[0]!.command).toBe("c2");
    expect(tracker.readBlock("b1")).toBeNull();
  });

  it("makes no block of a D without a C and leaves unknown letters alone", async () => {
    const { tracker, write, modes } = setup();
    await write(D("0") + osc("133;P;k=i") + D("1"));
    expect(tracker.hasAnyBlock()).toBe(false);
    expect(tracker.sawMark).toBe(true);
    expect(modes).toEqual([]);
  });
});

// Keys typed while a command ran, echoed by the terminal after its output and left for the shell,
// as bash, zsh (as root) and fish end such a command: the shells' own bytes, for 60 columns.
const COLS = 60;
const ZSH_UNENDED = `${ESC}[1m${ESC}[7m#${ESC}[27m${ESC}[1m${ESC}[0m${" ".repeat(COLS - 1)}\r \r`;
const FISH_UNENDED = `${ESC}[2m\u23ce${ESC}(B${ESC}[m${" ".repeat(COLS - 1)}\r\u23ce \r${ESC}[K`;

describe("keys typed while a command ran", () => {
  it.each([
    ["bash", "out\n", "echo", "", "out"],
    ["zsh", "out\n", "echo", ZSH_UNENDED, "out"],
    ["fish", "out\n", "echo", FISH_UNENDED, "out"],
    ["zsh, a trailing blank typed", "out\n", "git ", ZSH_UNENDED, "out"],
    ["bash, after output that did not end its line", "abc", "ls -l", "", "abc"],
    ["fish, after output that did not end its line", "abc", "ls -l", FISH_UNENDED, "abc"],
    ["bash, wrapped over two rows", "out\n", `echo ${"x".repeat(70)}`, "", "out"],
    ["bash, wide characters", "out\n", "echo 日本", "", "out"],
  ])("leave the command's output (%s)", async (_shell, output, typed, unended, kept) => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true) + run("make", output) + typed + unended);
    const eraser = tracker.typedEchoEraser(typed);
    expect(eraser).not.toBeNull();
    await write(eraser! + prompt("/w", "0"));
    expect(tracker.readBlock("b1")?.output).toBe(kept);
    // The prompt's blank rows follow the output, and the shell's line starts there.
    await write(typed);
    expect(tracker.shellLineText()).toBe(typed);
  });

  it.each([
    ["output came after the keys", "echo", `echo${"\r\n"}more output\r\n`],
    ["the screen shows other keys", "echo", "ls"],
    ["the terminal did not echo them", "echo", ""],
    ["output ended with a mark of its own", "echo", "echo#"],
  ])("are left where they are when %s", async (_what, typed, shown) => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true) + run("make", "out\n") + shown);
    expect(tracker.typedEchoEraser(typed)).toBeNull();
  });

  it("are never looked for outside a running block", async () => {
    const { tracker, write } = setup();
    await write(prompt("/w", "0", true) + "echo");
    expect(tracker.typedEchoEraser("echo")).toBeNull();
  });
});

describe("mark parsing", () => {
  it.each([
    ["0", 0],
    ["  127", 127],
    ["-1", -1],
    ["+3xyz", 3],
    ["", null],
    ["abc", null],
  ])("exit status %j reads as %j", (status, code) => {
    expect(parseExitCode(status)).toBe(code);
  });

  it.each([
    ["C;ls -l", "C", "ls -l"],
    ["C", "C", ""],
    ["D;0", "D", "0"],
    ["Dx0", "", ""],
    ["Done", "", ""],
  ])("payload %j", (payload, letter, arg) => {
    expect(splitMark(payload)).toEqual({ letter, arg });
  });
});
