// What a terminal's raw output reports about the program reading its input, in output order:
// the shell-integration marks (a prompt, a command starting, a command ending) and the
// program asking for bracketed paste (DECSET/DECRST 2004), which a full-screen program does
// once it reads its keys itself. Scanned from the byte stream, so a pane without an emulator
// (hidden, or its output waiting in a ring) reports the same as a shown one.

export type TerminalReport =
  | { kind: "prompt" }
  | { kind: "command" }
  | { kind: "command-end" }
  | { kind: "paste-mode"; on: boolean };

const ESC = 0x1b;
const BEL = 0x07;
/** Bytes of an OSC payload kept: enough for "133;C". */
const OSC_KEEP = 8;
/** A CSI longer than this is no mode change of ours. */
const CSI_MAX = 32;

type State = "normal" | "escape" | "csi" | "osc" | "osc-escape";

export class TerminalReportScanner {
  private state: State = "normal";
  private buf = "";
  private oscLength = 0;

  /** The reports of one chunk; a sequence split across chunks is reported with its end. */
  feed(bytes: Uint8Array): TerminalReport[] {
    const out: TerminalReport[] = [];
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i]!;
      switch (this.state) {
        case "normal":
          if (b === ESC) this.state = "escape";
          break;
        case "escape":
          if (b === 0x5b /* [ */) this.begin("csi");
          else if (b === 0x5d /* ] */) this.begin("osc");
          else if (b !== ESC) this.state = "normal";
          break;
        case "csi":
          if (b >= 0x40 && b <= 0x7e) {
            this.csi(String.fromCharCode(b), out);
            this.state = "normal";
          } else if (b === ESC) {
            this.state = "escape";
          } else if (this.buf.length >= CSI_MAX) {
            this.state = "normal";
          } else {
            this.buf += String.fromCharCode(b);
          }
          break;
        case "osc":
          if (b === BEL) this.osc(out);
          else if (b === ESC) this.state = "osc-escape";
          else this.oscByte(b);
          break;
        case "osc-escape":
          if (b === 0x5c /* \ */) this.osc(out);
          else if (b === 0x5d) this.begin("osc");
          else if (b === 0x5b) this.begin("csi");
          else this.state = b === ESC ? "escape" : "normal";
          break;
      }
    }
    return out;
  }

  private begin(state: "csi" | "osc"): void {
    this.state = state;
    this.buf = "";
    this.oscLength = 0;
  }

  private oscByte(b: number): void {
    if (this.oscLength++ < OSC_KEEP) this.buf += String.fromCharCode(b);
  }

  private csi(final: string, out: TerminalReport[]): void {
    if ((final !== "h" && final !== "l") || !this.buf.startsWith("?")) return;
    if (this.buf.slice(1).split(";").includes("2004")) out.push({ kind: "paste-mode", on: final === "h" });
  }

  private osc(out: TerminalReport[]): void {
    this.state = "normal";
    if (!this.buf.startsWith("133;")) return;
    switch (this.buf.charAt(4)) {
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
