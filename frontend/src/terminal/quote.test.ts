import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { cdCommandLine, droppedPathsText, quoteForShell, shellFlavor, type ShellFlavor } from "./quote";

const INPUTS: { name: string; text: string }[] = [
  { name: "plain path", text: "/home/u/src/app-1.2_x@y%z+w:v,u" },
  { name: "blank", text: "/home/u/My Files" },
  { name: "single quote", text: "it's" },
  { name: "double quote and backslash", text: 'a"b\\c' },
  { name: "expansions", text: "$HOME `id` $(id) ${x}" },
  { name: "globs and operators", text: "*?[a]{b,c}~!#;&|<>()=%" },
  { name: "empty", text: "" },
  { name: "leading dash", text: "-rf" },
  { name: "non-ASCII", text: "日本語 ü ‘smart’ “quotes”" },
  { name: "newline", text: "line1\nline2" },
  { name: "ESC sequence", text: "esc\u001b[31mred" },
  { name: "tab, CR, DEL", text: "t\tc\rd\u007f" },
  { name: "C1 control", text: "c1\u009bx" },
];

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

describe("quoteForShell output", () => {
  it.each(["bash", "zsh", "sh", "fish", "pwsh"] as ShellFlavor[])("never carries a raw control character (%s)", (flavor) => {
    for (const { text } of INPUTS) {
      const word = quoteForShell(text, flavor);
      if (word !== null) expect(word).not.toMatch(CONTROL);
    }
  });

  it.each([
    { flavor: "bash", text: "/a/b.txt", want: "/a/b.txt" },
    { flavor: "bash", text: "it's", want: `'it'\\''s'` },
    { flavor: "bash", text: "a\nb", want: "$'a\\x0ab'" },
    { flavor: "zsh", text: "x\u001by'", want: "$'x\\x1by\\''" },
    { flavor: "zsh", text: "=cmd", want: "'=cmd'" },
    { flavor: "sh", text: "a\nb", want: null },
    { flavor: "fish", text: "a\\b's", want: "'a\\\\b\\'s'" },
    { flavor: "fish", text: "a\u001bb", want: "'a'\\u001b'b'" },
    { flavor: "pwsh", text: "C:\\Users\\me", want: "C:\\Users\\me" },
    { flavor: "pwsh", text: "it's ‘x’", want: "'it''s ‘‘x’’'" },
    { flavor: "pwsh", text: "-x", want: "'-x'" },
    { flavor: "pwsh", text: 'a$b`c"d\ne', want: '"a`$b``c`"d`u{a}e"' },
    { flavor: "bash", text: "nul\u0000", want: null },
  ] as { flavor: ShellFlavor; text: string; want: string | null }[])("$flavor: $text", ({ flavor, text, want }) => {
    expect(quoteForShell(text, flavor)).toBe(want);
  });

  it.each([
    { name: "bash", want: "bash" },
    { name: "/usr/bin/fish", want: "fish" },
    { name: "pwsh.exe", want: "pwsh" },
    { name: "PowerShell", want: "pwsh" },
    { name: "/bin/dash", want: "sh" },
    { name: "", want: "sh" },
  ])("shellFlavor($name) = $want", ({ name, want }) => {
    expect(shellFlavor(name)).toBe(want);
  });
});

// The quoted words must come back as exactly the text when a real shell reads them.
const SHELLS: { flavor: ShellFlavor; program: string }[] = [
  { flavor: "bash", program: "/usr/bin/bash" },
  { flavor: "zsh", program: "/usr/bin/zsh" },
  { flavor: "fish", program: "/usr/bin/fish" },
  { flavor: "sh", program: "/usr/bin/dash" },
].filter((s) => existsSync(s.program)) as { flavor: ShellFlavor; program: string }[];

function runShell(program: string, script: string, cwd?: string): string {
  const args = program.endsWith("fish") ? ["--no-config", "-c", script] : ["-c", script];
  return execFileSync(program, args, { cwd, encoding: "utf8", env: { PATH: "/usr/bin:/bin", HOME: tmpdir() } });
}

describe.each(SHELLS)("a real $flavor reads the quoted word back", ({ flavor, program }) => {
  it.each(INPUTS)("$name", ({ text }) => {
    const word = quoteForShell(text, flavor);
    if (word === null) {
      // Only plain sh may refuse, and only for control characters.
      expect(flavor).toBe("sh");
      expect(text).toMatch(CONTROL);
      return;
    }
    expect(runShell(program, `printf '%s|' ${word}`)).toBe(`${text}|`);
  });
});

describe("cdCommandLine and droppedPathsText", () => {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "tavro-quote-")));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  const NAMES = ["plain", "with blank", "it's \"x\"", "-dash", "esc\u001b[0m", "new\nline", "$(id)*"];

  describe.each(SHELLS)("in $flavor", ({ flavor, program }) => {
    it.each(NAMES)("changes into %j", (name) => {
      const dir = join(root, name);
      mkdirSync(dir, { recursive: true });
      const line = cdCommandLine(dir, flavor);
      if (line === null) {
        expect(flavor).toBe("sh");
        return;
      }
      expect(line.endsWith("\r")).toBe(true);
      expect(line.slice(0, -1)).not.toMatch(CONTROL);
      expect(runShell(program, `${line.slice(0, -1)} && printf '%s' "$PWD"`)).toBe(dir);
    });

    it("relative '-dash' is not read as an option", () => {
      mkdirSync(join(root, "-opt"), { recursive: true });
      const line = cdCommandLine("-opt", flavor)!;
      expect(runShell(program, `${line.slice(0, -1)} && printf '%s' "$PWD"`, root)).toBe(join(root, "-opt"));
    });
  });

  it.each([
    { paths: ["/a/b.txt"], flavor: "bash" as const, want: "/a/b.txt " },
    { paths: ["/a/b c.txt", "/d"], flavor: "bash" as const, want: "'/a/b c.txt' /d " },
    { paths: ["C:\\My Files\\a.txt"], flavor: "pwsh" as const, want: "'C:\\My Files\\a.txt' " },
    { paths: [], flavor: "bash" as const, want: null },
    { paths: ["ok", "bad\n"], flavor: "sh" as const, want: null },
  ])("drop $paths in $flavor", ({ paths, flavor, want }) => {
    expect(droppedPathsText(paths, flavor)).toBe(want);
  });
});
