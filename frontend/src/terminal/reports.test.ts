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
    // Any ESC ends an OSC, as in the emulator, which takes the mark.
    ["an ESC ends an OSC and starts the next sequence", ["\x1b]133;C\x1b[?2004h"], [{ kind: "command" }, { kind: "paste-mode", on: true }]],
    ["CAN and SUB cancel a sequence", ["\x1b]133;A\x18\x07\x1b]133;C\x1a\x07\x1b[?2004\x18h"], []],
    ["a mark must be its letter alone or with arguments", ["\x1b]133;Done\x07\x1b]133;Cx\x07\x1b]133;A;k=1\x07"], [{ kind: "prompt" }]],
    ["the OSC number is read as a number", ["\x1b]0133;D;0\x07\x1b]1330;A\x07\x1b]133x;A\x07"], [{ kind: "command-end" }]],
    ["C1 controls encoded in UTF-8", ["\u009d133;A\u009c\u009b?2004h", "\x1b]133;C\u0085\x07"], [{ kind: "prompt" }, { kind: "paste-mode", on: true }]],
    ["mode parameters as the emulator reads them", ["\x1b[?02004h\x1b[?2004:1l\x1b[?20\n04h\x1b[?1:2004l"], [{ kind: "paste-mode", on: true }, { kind: "paste-mode", on: false }, { kind: "paste-mode", on: true }]],
    ["a character that belongs in no sequence drops it", ["\x1b[?2004;éh\x1b[?2004$h\x1b[1?2004h"], []],
    ["controls after ESC keep the sequence going", ["\x1b\n]133;A\x07"], [{ kind: "prompt" }]],
    ["a reset turns paste mode off", ["\x1b[?2004h\x1bc\x1b[?2004h\x1b[!p\x1b(c"], [{ kind: "paste-mode", on: true }, { kind: "paste-mode", on: false }, { kind: "paste-mode", on: true }, { kind: "paste-mode", on: false }]],
    ["an over-long CSI is dropped", [`\x1b[?${"1;".repeat(40)}2004h\x1b[?2004l`], [{ kind: "paste-mode", on: false }]],
  ])("%s", (_name, chunks, reports) => {
    expect(scan(...chunks)).toEqual(reports);
  });

  it("reads a character split across chunks, and drops bytes that are no UTF-8", () => {
    const scanner = new TerminalReportScanner();
    // U+009D (OSC) as C2 9D, cut between its bytes; then a stray continuation and an invalid byte.
    expect(scanner.feed(new Uint8Array([0xc2]))).toEqual([]);
    expect(scanner.feed(new Uint8Array([0x9d, ...enc("133;"), 0x80, 0xff, ...enc("C\x07")]))).toEqual([{ kind: "command" }]);
    // An overlong ESC (C0 9B) is no ESC.
    expect(scanner.feed(new Uint8Array([0xc0, 0x9b, ...enc("]133;A\x07")]))).toEqual([]);
  });
});
