import { Terminal } from "@xterm/xterm";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { isStatusStringReply } from "./keys";
import { checkAsyncProperty } from "../lib/testing/property";

// What a program may write to make the terminal answer: every query the emulator knows, each
// carrying text the program chose ("pwn" and a line end, so a reply that echoed it would type a
// command at the prompt), among any other output.
const MARK = "pwn";
const chosen = fc.oneof(
  fc.constantFrom(`${MARK}\r`, `;${MARK}\n`, `m${MARK}`, " q", "m", "r", '"q', '"p', "", "\x1b\\", `\x1bP1$r${MARK}\x1b\\`),
  fc.string({ unit: "binary", maxLength: 10 }).map((s) => s + MARK),
);
const query = fc.oneof(
  chosen.map((p) => `\x1bP$q${p}\x1b\\`),
  chosen.map((p) => `\x1bP$q${p}\x07`),
  chosen.map((p) => `\u0090$q${p}\u009c`),
  fc.tuple(fc.constantFrom("4;1", "10", "11", "12", "52;c", "2", "0", "7"), chosen).map(([what, p]) => `\x1b]${what};${p}\x07`),
  fc.tuple(fc.constantFrom("4;1;", "10;", "11;", "12;", "52;c;"), chosen).map(([what, p]) => `\x1b]${what}${p}\x1b\\\x1b]${what}?\x1b\\`),
  chosen.map((p) => `\x1b[${p}t`),
  fc.constantFrom("\x1b[c", "\x1b[>c", "\x1b[=c", "\x1b[5n", "\x1b[6n", "\x1b[?6n", "\x1b[?2004$p", "\x1b[4$p", "\x1b[>q", "\x1b[>0q", "\x1b[18t", "\x1b[14t", "\x1b[?u", "\x1bZ"),
  chosen,
);
const output = fc.array(query, { minLength: 1, maxLength: 6 }).map((parts) => parts.join(""));

/** Every answer the emulator sends towards the shell while it reads the output. */
async function answers(out: string): Promise<string[]> {
  const term = new Terminal({ allowProposedApi: true });
  const sent: string[] = [];
  term.onData((data) => sent.push(data));
  term.onBinary((data) => sent.push(data));
  await new Promise<void>((resolve) => term.write(out, resolve));
  term.dispose();
  return sent;
}

/** An answer made only of the terminal's own numbers and names: no text a program chose. */
const OWN_ANSWER = /^\x1b[[\]P][\x20-\x7e]*(\x1b\\|\x07)?$/;

describe("terminal answers to program queries", () => {
  it("send the shell nothing a program chose: status strings are dropped, the rest are the terminal's own", async () => {
    await checkAsyncProperty(
      fc.asyncProperty(output, async (out) => {
        for (const answer of await answers(out)) {
          if (isStatusStringReply(answer)) continue;
          expect(answer).toMatch(OWN_ANSWER);
          expect(answer).not.toContain(MARK);
          expect(answer.startsWith("\x1bP") && answer.includes("$r")).toBe(false);
        }
      }),
      300,
    );
  });
});
