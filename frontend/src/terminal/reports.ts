// What a terminal's raw output reports about the program reading its input, in output order:
// the shell-integration marks (a prompt, a command starting, a command ending) and the
// program asking for bracketed paste (DECSET/DECRST 2004), which a full-screen program does
// once it reads its keys itself; a terminal reset (RIS, DECSTR) turns bracketed paste off.
// Scanned from the byte stream, so a pane without an emulator (hidden, or its output waiting in
// a ring) reports the same as a shown one: the scanner reads sequences as the emulator's parser
// does (the DEC state machine, with its UTF-8 decoding and C1 controls), so that no output makes
// one see a mark or a mode change that the other does not.
import { osc133Letter } from "./osc";

export type TerminalReport =
  | { kind: "prompt" }
  | { kind: "command" }
  | { kind: "command-end" }
  | { kind: "paste-mode"; on: boolean };

const ESC = 0x1b;
const BEL = 0x07;
const CAN = 0x18;
const SUB = 0x1a;
const DEL = 0x7f;
const ST8 = 0x9c;
/** Parameters a control sequence keeps; later ones are dropped, as the emulator does. */
const MAX_PARAMS = 32;
/** Longest OSC payload the emulator hands to its handlers, in UTF-16 code units. */
const OSC_PAYLOAD_LIMIT = 10_000_000;
/** Payload characters kept: enough to tell an OSC 133 letter. */
const OSC_KEEP = 2;
const OSC_MARK = 133;

/** Strings whose content means nothing here (DCS, SOS, PM, APC) read as plain text does. */
type State = "ground" | "escape" | "csi-entry" | "csi-param" | "csi-intermediate" | "csi-ignore" | "osc";

/** C0 controls that run inside a sequence without ending it. */
function isExecutable(c: number): boolean {
  return c <= 0x17 || c === 0x19 || (c >= 0x1c && c <= 0x1f);
}

export class TerminalReportScanner {
  private state: State = "ground";
  // UTF-8 decoding: the code point being read and how many continuation bytes it still needs.
  private codePoint = 0;
  private need = 0;
  private size = 0;
  // The control sequence being read.
  private collect = "";
  private params: number[] = [];
  private inSubParam = false;
  private paramsFull = false;
  // The OSC being read: its number (-1 before a digit, NaN when it has none) and payload.
  private oscId = -1;
  private oscInPayload = false;
  private oscHead = "";
  private oscLength = 0;

  /** The reports of one chunk; a sequence split across chunks is reported with its end. */
  feed(bytes: Uint8Array): TerminalReport[] {
    const out: TerminalReport[] = [];
    const n = bytes.length;
    for (let i = 0; i < n; i++) {
      if (this.state === "ground" && this.need === 0) {
        // Text between sequences: only ESC, or the lead byte of an encoded C1 control (U+0080 to
        // U+00BF), can start anything here. Every other character leaves the state as it is.
        while (i < n && bytes[i] !== ESC && bytes[i] !== 0xc2) i++;
        if (i === n) break;
      }
      this.byte(bytes[i]!, out);
    }
    return out;
  }

  private byte(b: number, out: TerminalReport[]): void {
    if (this.need > 0) {
      if ((b & 0xc0) === 0x80) {
        this.codePoint = (this.codePoint << 6) | (b & 0x3f);
        if (--this.need === 0) this.decoded(out);
        return;
      }
      // A broken character is dropped; the byte starts afresh.
      this.need = 0;
    }
    if (b < 0x80) this.char(b, out);
    else if ((b & 0xe0) === 0xc0) this.lead(b & 0x1f, 1);
    else if ((b & 0xf0) === 0xe0) this.lead(b & 0x0f, 2);
    else if ((b & 0xf8) === 0xf0) this.lead(b & 0x07, 3);
    // else a stray continuation or an invalid byte: dropped
  }

  private lead(bits: number, need: number): void {
    this.codePoint = bits;
    this.need = need;
    this.size = need + 1;
  }

  private decoded(out: TerminalReport[]): void {
    const c = this.codePoint;
    const valid =
      this.size === 2 ? c >= 0x80 : this.size === 3 ? c >= 0x800 && (c < 0xd800 || c > 0xdfff) && c !== 0xfeff : c >= 0x10000 && c <= 0x10ffff;
    if (valid) this.char(c, out);
  }

  /** One character through the parser's state machine. */
  private char(c: number, out: TerminalReport[]): void {
    if (this.state === "osc" && (c === BEL || c === ESC || c === ST8 || c === CAN || c === SUB)) {
      this.oscEnd(c !== CAN && c !== SUB, out);
      this.state = c === ESC ? "escape" : "ground";
      return;
    }
    // Controls that act in any state.
    if (c === CAN || c === SUB || (c >= 0x80 && c <= 0x9a && c !== 0x90 && c !== 0x98) || c === ST8) {
      this.state = "ground";
      return;
    }
    if (c === ESC) {
      this.state = "escape";
      return;
    }
    if (c === 0x9d) return this.oscStart();
    if (c === 0x9b) return this.csiStart();
    if (c === 0x90 || c === 0x98 || c === 0x9e || c === 0x9f) {
      this.state = "ground";
      return;
    }
    switch (this.state) {
      case "ground":
        return;
      case "escape":
        if (isExecutable(c) || c === DEL) return;
        if (c === 0x5b /* [ */) return this.csiStart();
        if (c === 0x5d /* ] */) return this.oscStart();
        // RIS
        if (c === 0x63 /* c */) out.push({ kind: "paste-mode", on: false });
        this.state = "ground";
        return;
      case "osc":
        if (c < 0x20) return;
        this.oscPut(c);
        return;
      default:
        this.csiChar(c, out);
    }
  }

  private csiStart(): void {
    this.state = "csi-entry";
    this.collect = "";
    this.params = [0];
    this.inSubParam = false;
    this.paramsFull = false;
  }

  private csiChar(c: number, out: TerminalReport[]): void {
    if (isExecutable(c)) return;
    const state = this.state;
    if (state === "csi-ignore") {
      if (c >= 0x40 && c <= 0x7e) this.state = "ground";
      return;
    }
    if (c === DEL) return;
    if (c >= 0x40 && c <= 0x7e) {
      this.state = "ground";
      this.csiDispatch(String.fromCharCode(c), out);
    } else if (c >= 0x20 && c <= 0x2f) {
      // Only one-character collections ("?", "!") mean anything here: no need to keep more.
      if (this.collect.length < 2) this.collect += String.fromCharCode(c);
      this.state = "csi-intermediate";
    } else if (c >= 0x30 && c <= 0x3f && state === "csi-intermediate") {
      this.state = "csi-ignore";
    } else if (c >= 0x3c && c <= 0x3f) {
      // A private marker opens the sequence; anywhere else it spoils it.
      if (state === "csi-entry") {
        this.collect += String.fromCharCode(c);
        this.state = "csi-param";
      } else {
        this.state = "csi-ignore";
      }
    } else if (c >= 0x30 && c <= 0x3b) {
      this.state = "csi-param";
      this.param(c);
    } else {
      // no other character belongs in a control sequence: it is dropped
      this.state = "ground";
    }
  }

  private param(c: number): void {
    if (c === 0x3b /* ; */) {
      this.inSubParam = false;
      if (this.params.length >= MAX_PARAMS) this.paramsFull = true;
      else this.params.push(0);
    } else if (c === 0x3a /* : */) {
      this.inSubParam = true;
    } else if (!this.paramsFull && !this.inSubParam) {
      const last = this.params.length - 1;
      this.params[last] = Math.min(this.params[last]! * 10 + (c - 0x30), 0x7fffffff);
    }
  }

  private csiDispatch(final: string, out: TerminalReport[]): void {
    if (this.collect === "?" && (final === "h" || final === "l") && this.params.includes(2004)) {
      out.push({ kind: "paste-mode", on: final === "h" });
    } else if (this.collect === "!" && final === "p") {
      // DECSTR, a soft reset
      out.push({ kind: "paste-mode", on: false });
    }
  }

  private oscStart(): void {
    this.state = "osc";
    this.oscId = -1;
    this.oscInPayload = false;
    this.oscHead = "";
    this.oscLength = 0;
  }

  private oscPut(c: number): void {
    if (!this.oscInPayload) {
      if (Number.isNaN(this.oscId)) return;
      if (c === 0x3b) this.oscInPayload = true;
      else if (c >= 0x30 && c <= 0x39) this.oscId = Math.max(this.oscId, 0) * 10 + (c - 0x30);
      else this.oscId = NaN;
      return;
    }
    this.oscLength += c > 0xffff ? 2 : 1;
    if (this.oscHead.length < OSC_KEEP) this.oscHead += String.fromCodePoint(c);
  }

  private oscEnd(success: boolean, out: TerminalReport[]): void {
    if (!success || this.oscId !== OSC_MARK || this.oscLength > OSC_PAYLOAD_LIMIT) return;
    switch (osc133Letter(this.oscHead)) {
      case "A":
        out.push({ kind: "prompt" });
        break;
      case "C":
        out.push({ kind: "command" });
        break;
      case "D":
        out.push({ kind: "command-end" });
        break;
    }
  }
}
