import { describe, expect, it } from "vitest";
import { eachAnswer } from "../../lib/testing/cases";
import {
  atCommandPosition,
  BUILTIN_COMMANDS,
  COMMAND_LIMIT,
  commandOptions,
  PATH_LIMIT,
  pathOptions,
  pathTarget,
  rememberCommand,
  wordBefore,
  wordOptions,
} from "./complete";

describe("the word before the cursor", () => {
  eachAnswer("%j", ([line, pos]: [string, number]) => wordBefore(line, pos), [
    [["git sta", 7], { from: 4, word: "sta" }],
    [["cd src/../lib-a.b+c", 19], { from: 3, word: "src/../lib-a.b+c" }],
    [["echo $HO", 8], { from: 6, word: "HO" }],
    [["ls ", 3], { from: 3, word: "" }],
    [["cat a.txt|gr", 12], { from: 10, word: "gr" }],
    [["ls ~/Doc", 8], { from: 3, word: "~/Doc" }],
  ]);
});

describe("a command position", () => {
  eachAnswer("after %j", atCommandPosition, [
    ["", true],
    ["   ", true],
    ["make && ", true],
    ["a; ", true],
    ["ls |", true],
    ["(", true],
    ["{ ", true],
    ["if true\n", true],
    ["git ", false],
    ["echo a", false],
  ]);
});

describe("command names", () => {
  it("offers loaded names that start with the word (case counts), then keywords", () => {
    const loaded = ["git", "gitk", "Git", "grep", "git.exe"];
    expect(commandOptions("gi", loaded)).toEqual([
      { label: "git", kind: "command" },
      { label: "gitk", kind: "command" },
      { label: "git.exe", kind: "command" },
    ]);
    expect(commandOptions("e", loaded).map((o) => o.label)).toEqual(["else", "elif", "esac", "export"]);
  });

  it("falls back to the built-in names only while none are loaded, and keeps at most fifty", () => {
    expect(commandOptions("git", []).map((o) => o.label)).toEqual(BUILTIN_COMMANDS.filter((n) => n.startsWith("git")));
    const many = Array.from({ length: 80 }, (_, i) => `cmd${i}`);
    expect(commandOptions("cmd", many)).toHaveLength(COMMAND_LIMIT);
    expect(commandOptions("cmd", ["cmdx"]).map((o) => o.label)).toEqual(["cmdx"]);
  });

  it("puts a submitted command's first word in front once", () => {
    expect(rememberCommand(["ls"], "  mytool --flag\nmore")).toEqual(["mytool", "ls"]);
    expect(rememberCommand(["ls", "mytool"], "mytool")).toEqual(["ls", "mytool"]);
    expect(rememberCommand(["ls"], "   ")).toEqual(["ls"]);
  });
});

describe("the folder a path word lists", () => {
  eachAnswer("%j", ([word, cwd]: [string, string]) => pathTarget(word, cwd), [
    [["sr", "/home/u/p"], { dir: "/home/u/p", base: "sr" }],
    [["src/ma", "/home/u/p"], { dir: "/home/u/p/src", base: "ma" }],
    [["src/", "/home/u/p/"], { dir: "/home/u/p/src", base: "" }],
    [["../x", "/home/u/p"], { dir: "/home/u/p/..", base: "x" }],
    [["/etc/pa", "/home/u"], { dir: "/etc/", base: "pa" }],
    [["~/Doc", "/home/u"], null],
    [["~", "/home/u"], { dir: "/home/u", base: "~" }],
    [[".con", "/p"], { dir: "/p", base: ".con" }],
  ]);
});

describe("folder entries offered", () => {
  const entries = [
    { name: "src", kind: "file" },
    { name: "Source", kind: "dir" },
    { name: "scripts", kind: "dir" },
    { name: "README", kind: "file" },
    { name: "sa", kind: "file" },
  ];

  it("matches the start of the name ignoring case, folders first with a slash", () => {
    expect(pathOptions(entries, "S")).toEqual([
      { label: "Source/", kind: "folder" },
      { label: "scripts/", kind: "folder" },
      { label: "src", kind: "file" },
      { label: "sa", kind: "file" },
    ]);
    expect(pathOptions(entries, "")).toHaveLength(entries.length);
    expect(pathOptions(entries, "x")).toEqual([]);
  });

  it("stops at two hundred", () => {
    const many = Array.from({ length: 300 }, (_, i) => ({ name: `f${i}`, kind: i % 2 ? "dir" : "file" }));
    const offered = pathOptions(many, "f");
    expect(offered).toHaveLength(PATH_LIMIT);
    expect(offered.filter((o) => o.kind === "folder")).toHaveLength(150);
  });
});

describe("words of the text", () => {
  it("offers distinct words that extend the word, not the word itself or short ones", () => {
    const text = "make build-all && echo build-all b 9x x.y ./run build";
    expect(wordOptions(text, "bu").map((o) => o.label)).toEqual(["build-all", "build"]);
    expect(wordOptions(text, "build").map((o) => o.label)).toEqual(["build-all"]);
    expect(wordOptions(text, "").map((o) => o.label)).toEqual(["make", "build-all", "echo", "x.y", "build"]);
  });
});
