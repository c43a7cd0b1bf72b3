import { describe, expect, it } from "vitest";
import { type TerminalReport, TerminalReportScanner } from "./reports";

const enc = (s: string) => new TextEncoder().encode(s);

/** Feeds the chunks in order and gathers every report. */
function scan(...chunks: string[]): TerminalReport[] {
  const scanner = new TerminalReportScanner();
  return chunks.flatMap((c) => scanner.feed(enc(c)));
}

describe("terminal reports from the output stream", () => {
  it.each<[string, string[], TerminalReport[]]>([
    ["marks ended by ST", ["\x1b]133;A\x1b\\$ \x1b]133;B\x1b\\"], [{ kind: "prompt" }]],
    ["a command with its text, ended by BEL", ["\x1b]133;C;claude --settings /tmp/x.json\x07"], [{ kind: "command" }]],
    ["a command end with its status", ["\x1b]133;D;0\x1b\\"], [{ kind: "command-end" }]],
    ["paste mode on and off", ["\x1b[?2004h text \x1b[?2004l"], [{ kind: "paste-mode", on: true }, { kind: "paste-mode", on: false }]],
    ["paste mode among other modes", ["\x1b[?1004;2004h"], [{ kind: "paste-mode", on: true }]],
    ["other modes and sequences", ["\x1b[?25l\x1b[2004h\x1b[?20045h\x1b]0;title\x07\x1b]1337;x\x07"], []],
    ["a sequence split across chunks", ["x\x1b", "]13", "3;C;cla", "ude\x1b", "\\\x1b[?20", "04h"], [{ kind: "command" }, { kind: "paste-mode", on: true }]],
    ["a long payload is not cut short", [`\x1b]133;C;${"a".repeat(5000)}\x1b\\\x1b[?2004h`], [{ kind: "command" }, { kind: "paste-mode", on: true }]],
    ["a broken sequence recovers at the next ESC", ["\x1b]133;C\x1b[?2004h"], [{ kind: "paste-mode", on: true }]],
    ["an over-long CSI is dropped", [`\x1b[?${"1;".repeat(40)}2004h\x1b[?2004l`], [{ kind: "paste-mode", on: false }]],
  ])("%s", (_name, chunks, reports) => {
    expect(scan(...chunks)).toEqual(reports);
  });
});
