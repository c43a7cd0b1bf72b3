import type { Tool } from "ai";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { sharedNative } from "../../lib/testing/fake-native";
import { fakeToolContext } from "../testing/tool-context";
import { usePlanMode } from "../plan-mode";
import { applyEditsToText } from "./edit-engine";
import { createFileTools, grepSchema, READ_OUTSIDE_REFUSED, touchedPath } from "./file-tools";
import { setHomeFolderForTests } from "./paths";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

/**
 * A small disk behind the fake native side's file commands; "/w/link" points at a key file,
 * "/w/notes" at a file in the home folder. Canonical paths have their "." and ".." resolved.
 */
function fakeDisk(files: Record<string, string>) {
  const disk = new Map(Object.entries(files));
  const dirs = new Set(["/w", "/w/src", "/home/u", "/home/u/.ssh"]);
  const links: Record<string, string> = { "/w/link": "/home/u/.ssh/config", "/w/notes": "/home/u/notes.md" };
  const missing = (p: string) => `No such file or directory (os error 2): ${p}`;
  sharedNative.commands.set("fs_canonicalize", ({ path }) => {
    const p = new URL(path as string, "file:///").pathname;
    if (links[p]) return links[p];
    if (disk.has(p) || dirs.has(p)) return p;
    throw missing(p);
  });
  sharedNative.commands.set("fs_read_file", ({ path }) => {
    const content = disk.get(path as string);
    if (content === undefined) throw missing(path as string);
    if (content.includes("\0")) return { kind: "binary", size: content.length };
    return { kind: "text", content, size: new TextEncoder().encode(content).length };
  });
  sharedNative.commands.set("fs_write_file", ({ path, content }) => {
    disk.set(path as string, content as string);
    return null;
  });
  return disk;
}

const context = () => fakeToolContext();

async function run(tools: Record<string, Tool>, name: string, input: Record<string, unknown>): Promise<Record<string, unknown>> {
  return (await tools[name]!.execute!(input, { toolCallId: "c-1", messages: [] })) as Record<string, unknown>;
}

const writes = () => sharedNative.calls.filter(([cmd]) => cmd === "fs_write_file");

beforeEach(() => sharedNative.reset());
afterEach(() => usePlanMode.setState({ active: false, queue: [] }));

describe("reads outside the workspace", () => {
  const asks = async (tools: Record<string, Tool>, name: string, input: Record<string, unknown>) => {
    const needs = tools[name]!.needsApproval;
    return typeof needs === "function" ? await needs(input, { toolCallId: "c-1", messages: [] }) : needs === true;
  };
  beforeEach(() => setHomeFolderForTests("/home/u"));

  it("ask once, for the path as it will be read; ~ is the home folder; links are followed", async () => {
    fakeDisk({ "/w/a.ts": "a", "/home/u/notes.md": "n", "/home/u/.ssh/config": "Host x" });
    const tools = createFileTools(context());
    expect(await asks(tools, "read_file", { path: "a.ts" })).toBe(false);
    expect(await asks(tools, "read_file", { path: "~/notes.md" })).toBe(true);
    expect(await asks(tools, "list_directory", { path: "/home/u" })).toBe(true);
    expect(await asks(tools, "grep", { pattern: "x", root: "~" })).toBe(true);
    expect(await asks(tools, "glob", { pattern: "*" })).toBe(false);
    // Where the read lands decides, not how the path is spelled.
    expect(await asks(tools, "read_file", { path: "../home/u/notes.md" })).toBe(true);
    expect(await asks(tools, "read_file", { path: "/w/src/../../home/u/notes.md" })).toBe(true);
    expect(await asks(tools, "read_file", { path: "notes" })).toBe(true);
    expect(await asks(tools, "read_file", { path: "src/../a.ts" })).toBe(false);
    // What the guards refuse is answered at once: nothing to ask.
    expect(await asks(tools, "read_file", { path: "/w/link" })).toBe(false);
    expect(await run(tools, "read_file", { path: "/w/link" })).toEqual({ error: "Refused: path is inside a protected directory (.ssh).", path: "/w/link" });
    expect(await run(tools, "read_file", { path: "~/notes.md" })).toMatchObject({ path: "/home/u/notes.md", content: "n" });
  });

  it("are refused to a subagent, which cannot ask", async () => {
    fakeDisk({ "/home/u/notes.md": "n" });
    const tools = createFileTools(context(), { outside: "refuse" });
    expect(tools.read_file!.needsApproval).toBeUndefined();
    expect(await run(tools, "read_file", { path: "~/notes.md" })).toEqual({ error: READ_OUTSIDE_REFUSED, path: "/home/u/notes.md" });
    expect(await run(tools, "read_file", { path: "../home/u/notes.md" })).toEqual({ error: READ_OUTSIDE_REFUSED, path: "/home/u/notes.md" });
    expect(await run(tools, "read_file", { path: "notes" })).toEqual({ error: READ_OUTSIDE_REFUSED, path: "/home/u/notes.md" });
  });

  it("the approval card names the path the tool will touch", async () => {
    fakeDisk({ "/w/a.ts": "a", "/home/u/notes.md": "n" });
    const ctx = context();
    const cases: [string, Record<string, unknown>, string | null][] = [
      ["read_file", { path: "notes" }, "/home/u/notes.md"],
      ["read_file", { path: "src/../../home/u/notes.md" }, "/home/u/notes.md"],
      ["grep", { pattern: "x", root: "~" }, "/home/u"],
      ["glob", { pattern: "*" }, "/w"],
      ["write_file", { path: "src/new.ts", content: "" }, "/w/src/new.ts"],
      // Refused by the guard: the resolved path, which the tool's error names too.
      ["read_file", { path: "/w/link" }, "/w/link"],
      ["edit", {}, null],
    ];
    for (const [name, input, want] of cases) expect([name, await touchedPath(name, input, ctx)]).toEqual([name, want]);
  });
});

describe("read_file", () => {
  const numbered = (n: number) => Array.from({ length: n }, (_, i) => `line ${i}`).join("\n");

  it("windows a 3000-line file: the first 2000 lines with the hint, then the rest from offset 2000", async () => {
    fakeDisk({ "/w/big.txt": numbered(3000) });
    const tools = createFileTools(context());
    const first = await run(tools, "read_file", { path: "big.txt" });
    expect(first).toMatchObject({ path: "/w/big.txt", total_lines: 3000, truncated: true, hint: "call read_file with offset to continue" });
    expect((first.content as string).split("\n")).toHaveLength(2000);
    const rest = await run(tools, "read_file", { path: "big.txt", offset: 2000 });
    expect(rest).toMatchObject({ start_line: 2000, end_line: 3000, total_lines: 3000 });
    expect(rest.truncated).toBeUndefined();
    expect((rest.content as string).split("\n")).toEqual(Array.from({ length: 1000 }, (_, i) => `line ${2000 + i}`));
  });

  it("takes the secrets a file holds out of what it reads", async () => {
    // Key-shaped strings built here, so no file of the repository holds a credential.
    const alnum = (n: number) => "aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0z".repeat(4).slice(0, n);
    const secrets = {
      github: `ghp_${alnum(36)}`,
      hf: `hf_${alnum(34)}`,
      npm: `npm_${alnum(36)}`,
      gitlab: `glpat-${alnum(20)}`,
      slack: `xoxb-1234567890-0987654321-${alnum(24)}`,
      url: `p4ss${alnum(10)}`,
      pem: alnum(64),
    };
    const notes = [
      `github ${secrets.github}`,
      `hf ${secrets.hf} and npm ${secrets.npm}`,
      `gitlab ${secrets.gitlab.slice(0, 14)}`,
      `${secrets.gitlab.slice(14)} slack ${secrets.slack}`,
      `db postgres://app:${secrets.url}@db.local/main`,
      "-----BEGIN OPENSSH PRIVATE KEY-----",
      secrets.pem,
      "-----END OPENSSH PRIVATE KEY-----",
    ].join("\n");
    fakeDisk({ "/w/notes.txt": notes });
    const tools = createFileTools(context());
    for (const input of [{ path: "notes.txt" }, { path: "notes.txt", offset: 1, limit: 7 }]) {
      const content = (await run(tools, "read_file", input)).content as string;
      for (const secret of Object.values(secrets)) expect(content).not.toContain(secret.slice(-12));
      expect(content).toContain("<REDACTED:gitlab-token> slack <REDACTED:slack-token>");
    }
  });

  it("cuts one line of 40,000 characters to 25600", async () => {
    fakeDisk({ "/w/long.txt": "x".repeat(40000) });
    const answer = await run(createFileTools(context()), "read_file", { path: "/w/long.txt" });
    expect((answer.content as string).length).toBe(25600);
    expect(answer.truncated).toBe(true);
  });

  it("answers unchanged for a second plain read, also after the agent's own edit, and reads again after an outside change", async () => {
    const disk = fakeDisk({ "/w/src/a.ts": "const a = 1;\n" });
    const tools = createFileTools(context());
    expect((await run(tools, "read_file", { path: "src/a.ts" })).content).toBe("const a = 1;\n");
    expect(await run(tools, "read_file", { path: "src/a.ts" })).toEqual({ path: "/w/src/a.ts", unchanged: true, size: 13 });
    expect(await run(tools, "edit", { path: "src/a.ts", old_string: "1", new_string: "2" })).toEqual({
      ok: true,
      replacements: 1,
      bytesWritten: 13,
      path: "/w/src/a.ts",
    });
    expect(await run(tools, "read_file", { path: "src/a.ts" })).toEqual({ path: "/w/src/a.ts", unchanged: true, size: 13 });
    disk.set("/w/src/a.ts", "const a = 3;\n");
    expect((await run(tools, "read_file", { path: "src/a.ts" })).content).toBe("const a = 3;\n");
    // A windowed read always answers with the text.
    expect((await run(tools, "read_file", { path: "src/a.ts", limit: 1 })).content).toBe("const a = 3;");
  });

  it.each([
    ["/w/.env", { error: 'Refused: ".env" matches a sensitive-file pattern.', path: "/w/.env" }],
    ["/w/link", { error: "Refused: path is inside a protected directory (.ssh).", path: "/w/link" }],
    ["/w/bin.dat", { error: "binary file refused", path: "/w/bin.dat", size: 3 }],
    ["/w/gone.txt", { error: "No such file or directory (os error 2): /w/gone.txt", path: "/w/gone.txt" }],
  ])("%s fails as a result", async (path, answer) => {
    fakeDisk({ "/w/bin.dat": "a\0b" });
    expect(await run(createFileTools(context()), "read_file", { path })).toEqual(answer);
  });

  it("a relative path without a cwd says how to fix it", async () => {
    const ctx = { ...context(), getCwd: () => null };
    expect(await run(createFileTools(ctx), "read_file", { path: "a.ts" })).toEqual({
      error: 'cannot resolve relative path "a.ts": no active terminal cwd. Pass an absolute path.',
      path: "a.ts",
    });
  });
});

describe("edit and multi_edit", () => {
  it("refuses an edit of a file not read in this session", async () => {
    fakeDisk({ "/w/a.txt": "hello" });
    expect(await run(createFileTools(context()), "edit", { path: "/w/a.txt", old_string: "hello", new_string: "bye" })).toEqual({
      error: "must call read_file on this path first (read-before-edit invariant).",
      path: "/w/a.txt",
    });
    expect(writes()).toEqual([]);
  });

  it("a multi_edit whose second edit misses writes nothing and names the missing string", async () => {
    const disk = fakeDisk({ "/w/a.txt": "alpha beta" });
    const tools = createFileTools(context());
    await run(tools, "read_file", { path: "/w/a.txt" });
    const answer = await run(tools, "multi_edit", {
      path: "/w/a.txt",
      edits: [
        { old_string: "alpha", new_string: "ALPHA" },
        { old_string: "gamma", new_string: "GAMMA" },
      ],
    });
    expect(answer).toEqual({ error: 'old_string not found: "gamma"', path: "/w/a.txt" });
    expect(writes()).toEqual([]);
    expect(disk.get("/w/a.txt")).toBe("alpha beta");
  });

  it("writes with the agent's source tag", async () => {
    fakeDisk({ "/w/a.txt": "a-a-a" });
    const tools = createFileTools(context());
    await run(tools, "read_file", { path: "/w/a.txt" });
    expect(await run(tools, "edit", { path: "/w/a.txt", old_string: "a", new_string: "b", replace_all: true })).toMatchObject({ replacements: 3 });
    expect(writes().map(([, args]) => [args.path, args.content, args.source])).toEqual([["/w/a.txt", "b-b-b", "agent"]]);
  });

  it("in plan mode queues the change instead of writing", async () => {
    fakeDisk({ "/w/a.txt": "one" });
    const tools = createFileTools(context());
    await run(tools, "read_file", { path: "/w/a.txt" });
    usePlanMode.getState().enable();
    expect(await run(tools, "edit", { path: "/w/a.txt", old_string: "one", new_string: "two" })).toEqual({
      path: "/w/a.txt",
      queued_for_plan_review: true,
      ok: true,
    });
    expect(await run(tools, "write_file", { path: "/w/new.txt", content: "fresh" })).toMatchObject({ queued_for_plan_review: true });
    expect(writes()).toEqual([]);
    expect(usePlanMode.getState().queue.map(({ kind, path, originalContent, proposedContent, isNewFile }) => [kind, path, originalContent, proposedContent, isNewFile])).toEqual([
      ["edit", "/w/a.txt", "one", "two", false],
      ["write_file", "/w/new.txt", "", "fresh", true],
    ]);
  });
});

describe("applyEditsToText", () => {
  it.each([
    ["exact and unique", "let x = 1;", [{ old_string: "1", new_string: "2" }], { ok: true, text: "let x = 2;", replacements: 1 }],
    ["replace_all counts non-overlapping", "aaaa", [{ old_string: "aa", new_string: "b", replace_all: true }], { ok: true, text: "bb", replacements: 2 }],
    ["replacement text holding $& is taken literally", "x", [{ old_string: "x", new_string: "$&$&" }], { ok: true, text: "$&$&", replacements: 1 }],
    ["edits run on the running buffer", "a", [{ old_string: "a", new_string: "ab" }, { old_string: "ab", new_string: "c" }], { ok: true, text: "c", replacements: 2 }],
    ["overlapping occurrences are not unique", "aaa", [{ old_string: "aa", new_string: "b" }], { ok: false, error: "old_string is not unique. Provide more surrounding context, or set replace_all=true." }],
    ["identical strings", "a", [{ old_string: "a", new_string: "a" }], { ok: false, error: "old_string and new_string are identical" }],
    ["empty old_string", "a", [{ old_string: "", new_string: "b" }], { ok: false, error: "old_string cannot be empty" }],
    ["not found names the first 80 characters as JSON", "a", [{ old_string: `"${"q".repeat(100)}`, new_string: "b" }], { ok: false, error: `old_string not found: ${JSON.stringify(`"${"q".repeat(79)}`)}` }],
    ["replace_all with no match", "a", [{ old_string: "z", new_string: "b", replace_all: true }], { ok: false, error: 'old_string not found: "z"' }],
  ])("%s", (_name, text, edits, answer) => {
    expect(applyEditsToText(text, edits)).toEqual(answer);
  });
});

describe("grep", () => {
  it.each([
    [{ pattern: "x" }, true],
    [{ pattern: "x", max_results: 1 }, true],
    [{ pattern: "x", max_results: 500 }, true],
    [{ pattern: "x", max_results: 0 }, false],
    [{ pattern: "x", max_results: 1000 }, false],
    [{ pattern: "x", max_results: 2.5 }, false],
  ])("schema %j accepted: %s", (input, accepted) => {
    expect(grepSchema.safeParse(input).success).toBe(accepted);
  });

  it("asks for 30 by default, leaves out refused paths and clips long lines", async () => {
    const long = "y".repeat(200);
    sharedNative.commands.set("fs_canonicalize", ({ path }) => path);
    sharedNative.commands.set("fs_grep", () => ({
      hits: [
        { path: "/w/a.ts", rel: "a.ts", line: 1, text: "short" },
        { path: "/w/.env", rel: ".env", line: 2, text: "TOKEN=1" },
        { path: "/w/b.ts", rel: "b.ts", line: 3, text: long },
      ],
      truncated: false,
      files_scanned: 3,
    }));
    const answer = await run(createFileTools(context()), "grep", { pattern: "y" });
    expect(sharedNative.calls.find(([cmd]) => cmd === "fs_grep")![1]).toMatchObject({ pattern: "y", root: "/w", glob: null, caseInsensitive: null, maxResults: 30 });
    expect(answer).toEqual({
      root: "/w",
      hits: [
        { path: "/w/a.ts", rel: "a.ts", line: 1, text: "short" },
        { path: "/w/b.ts", rel: "b.ts", line: 3, text: `${"y".repeat(160)}…[+40]` },
      ],
      truncated: false,
      files_scanned: 3,
    });
  });

  it("without any root says so", async () => {
    const ctx = { ...context(), getCwd: () => null, getWorkspaceRoot: () => null };
    expect(await run(createFileTools(ctx), "grep", { pattern: "x" })).toEqual({ error: "no workspace root or active cwd; pass `root` explicitly.", root: null });
  });
});

describe("the tool set", () => {
  it("has the eight tools, the four writing ones asking first", () => {
    const tools = createFileTools(context());
    expect(Object.keys(tools).sort()).toEqual(["create_directory", "edit", "glob", "grep", "list_directory", "multi_edit", "read_file", "write_file"]);
    expect(Object.keys(tools).filter((name) => tools[name]!.needsApproval === true).sort()).toEqual(["create_directory", "edit", "multi_edit", "write_file"]);
  });
});
