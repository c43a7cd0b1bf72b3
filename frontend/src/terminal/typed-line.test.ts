import { expect, it } from "vitest";
import { eachAnswer } from "../lib/testing/cases";
import { followTypedLine, shellLineForBar } from "./typed-line";

eachAnswer("typed %j leaves the line %j", (data: string) => followTypedLine("", data), [
  ["echo typed", "echo typed"],
  ["ls\recho next", "echo next"],
  ["abc\x7f\x7fx", "ax"],
  ["echo one two \x17", "echo one "],
  ["echo one\x17\x17", ""],
  ["junk\x15echo", "echo"],
  ["sleep 9\x03ls", "ls"],
  ["cat\x04pwd", "pwd"],
  ["a\x1b[Db\x1b[1;5Cc", "abc"],
  ["x\x1bby\x1bOAz", "xyz"],
  ["é→\x7f", "é"],
  // The emulator's answers to a program's queries are no keys: colours, DECRQSS, an X10 mouse report.
  ["ls\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\ -l", "ls -l"],
  ["ls\x1b]10;rgb:ffff/ffff/ffff\x07", "ls"],
  ["ls\x1bP1$r0m\x1b\\", "ls"],
  ["ls\x1b[M !!x", "lsx"],
  // Alt+Shift+P and Alt+] alone are keys: ESC and the character.
  ["a\x1bPb\x1b]c", "abc"],
]);

it("keeps the newest part of a runaway line", () => {
  expect(followTypedLine("", "a".repeat(5000))).toHaveLength(4096);
  expect(followTypedLine("echo ", "more")).toBe("echo more");
});

it.each([
  // The shell has drawn part of the keys: the keys say the rest.
  ["echo typed-ahead", "echo", "echo typed-ahead"],
  // The space that ended the keys stays, for what is typed into the bar after them.
  ["echo ", "echo ", "echo "],
  ["echo ", "echo", "echo "],
  // The program read some of the keys: the screen says what the shell holds.
  ["abc", "bc", "bc"],
])("the shell's line typed as %j and shown as %j moves into the bar as %j", (typed, shown, bar) => {
  expect(shellLineForBar(typed, shown)).toBe(bar);
});
