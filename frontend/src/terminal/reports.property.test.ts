import { Terminal } from "@xterm/xterm";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { osc133Letter } from "./osc";
import { type TerminalReport, TerminalReportScanner } from "./reports";
import { checkAsyncProperty, checkProperty } from "../lib/testing/property";
import { concatBytes } from "../lib/utils";

const enc = (s: string) => new TextEncoder().encode(s);

function scanWhole(bytes: Uint8Array): TerminalReport[] {
  return new TerminalReportScanner().feed(bytes);
}

/** The bytes cut at the given points (taken modulo the length), fed in order. */
function scanChunks(bytes: Uint8Array, cuts: number[]): TerminalReport[] {
  const points = [...new Set(cuts.map((c) => (bytes.length === 0 ? 0 : c % (bytes.length + 1))))].sort((a, b) => a - b);
  const scanner = new TerminalReportScanner();
  const out: TerminalReport[] = [];
  let from = 0;
  for (const to of [...points, bytes.length]) {
    out.push(...scanner.feed(bytes.subarray(from, to)));
    from = to;
  }
  return out;
}

// ---- output a program may write -------------------------------------------------------------

const letter = fc.constantFrom("A", "B", "C", "D", "E", "P", "a");
const text = (maxLength: number) => fc.string({ unit: "binary", maxLength });
const oscIntro = fc.constantFrom("\x1b]", "\u009d", "\x1b\n]", "\x1b\x7f]");
const oscId = fc.constantFrom("133", "0133", "13", "1330", "133x", "", "7");
const oscEnd = fc.constantFrom("\x07", "\x1b\\", "\u009c", "\x1b", "\x18", "\x1a", "\u009b", "\u0085", "");
const oscToken = fc
  .tuple(oscIntro, oscId, letter, fc.constantFrom("", ";", "x", "\x05", "\x7f", "\ufeff;", "é"), text(6), oscEnd)
  .map(([intro, id, l, after, rest, end]) => `${intro}${id};${l}${after}${rest}${end}`);
const param = fc.oneof(fc.constantFrom("2004", "02004", "2004:1", "1:2004", "20\n04", "99999999999", "", "1004", "25"), fc.nat(3000).map(String));
const csiToken = fc
  .tuple(
    fc.constantFrom("\x1b[", "\u009b"),
    fc.constantFrom("?", "", ">", "??", "!"),
    fc.array(param, { maxLength: 4 }),
    fc.constantFrom("", "$", " ", "?", "é", "\x07", "\x1b", "\x18"),
    fc.constantFrom("h", "l", "p", "m", "c"),
  )
  .map(([intro, prefix, params, mid, final]) => `${intro}${prefix}${params.join(";")}${mid}${final}`);
const control = fc.oneof(fc.integer({ min: 0, max: 0x1f }), fc.integer({ min: 0x7f, max: 0x9f })).map((c) => String.fromCharCode(c));
const other = fc.constantFrom("\x1bc", "\x1b(c", "\x1b[!p", "\x1bP$q\x1b]133;A\x07\x1b\\", "\x1b_x\x9c", "\x1b[?2004$p", "\x1b]133;A\x07");
const token = fc.oneof(oscToken, csiToken, control, other, text(8));
const output = fc.array(token, { maxLength: 12 }).map((tokens) => tokens.join(""));

/** Raw bytes: well-formed sequences mixed with any bytes at all, UTF-8 or not. */
const rawOutput = fc
  .array(fc.oneof(output.map(enc), fc.uint8Array({ maxLength: 16 }), fc.constantFrom(new Uint8Array([0xc2]), new Uint8Array([0xe2, 0x80]))), { maxLength: 6 })
  .map((parts) => concatBytes(parts));

/** What the emulator itself makes of the output, as reports. */
async function emulatorReports(bytes: Uint8Array): Promise<{ reports: TerminalReport[]; pasteMode: boolean }> {
  const term = new Terminal({ allowProposedApi: true });
  const reports: TerminalReport[] = [];
  const mode = (on: boolean) => (params: (number | number[])[]) => {
    if (params.includes(2004)) reports.push({ kind: "paste-mode", on });
    return false;
  };
  term.parser.registerOscHandler(133, (payload) => {
    const kind = { A: "prompt", C: "command", D: "command-end" }[osc133Letter(payload)] as "prompt" | "command" | "command-end" | undefined;
    if (kind) reports.push({ kind });
    return false;
  });
  term.parser.registerCsiHandler({ prefix: "?", final: "h" }, mode(true));
  term.parser.registerCsiHandler({ prefix: "?", final: "l" }, mode(false));
  term.parser.registerCsiHandler({ intermediates: "!", final: "p" }, () => {
    reports.push({ kind: "paste-mode", on: false });
    return false;
  });
  term.parser.registerEscHandler({ final: "c" }, () => {
    reports.push({ kind: "paste-mode", on: false });
    return false;
  });
  await new Promise<void>((resolve) => term.write(bytes, resolve));
  const pasteMode = term.modes.bracketedPasteMode;
  term.dispose();
  return { reports, pasteMode };
}

describe("terminal report scanner properties", () => {
  it("gives the same reports however the output is cut into chunks, and never throws", () => {
    checkProperty(
      fc.property(rawOutput, fc.array(fc.nat(), { maxLength: 8 }), (bytes, cuts) => {
        expect(scanChunks(bytes, cuts)).toEqual(scanWhole(bytes));
      }),
      500,
    );
  });

  it("reports what the emulator sees: the same marks and paste-mode changes, in the same order", async () => {
    await checkAsyncProperty(
      fc.asyncProperty(output, async (out) => {
        const bytes = enc(out);
        const seen = await emulatorReports(bytes);
        const reports = scanWhole(bytes);
        expect(reports).toEqual(seen.reports);
        const lastMode = reports.filter((r) => r.kind === "paste-mode").at(-1);
        expect(lastMode?.on ?? false).toBe(seen.pasteMode);
      }),
      400,
    );
  });
});
