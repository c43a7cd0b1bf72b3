// The line a user is typing into a terminal, followed from the keys' bytes as a shell's line editor
// would take them: characters add to it, Backspace, Ctrl+U and Ctrl+W take from it, and Enter,
// Ctrl+C and Ctrl+D end it. Escape sequences (arrows, the emulator's replies) leave it as it is.
// A block-mode pane follows what is typed while a command runs: what the command does not read
// is the line the shell holds at its next prompt.

/** The most kept: a line longer than this is not a command anyone typed ahead. */
export const TYPED_LINE_CAP = 4096;

export function followTypedLine(line: string, data: string): string {
  let out = line;
  for (let i = 0; i < data.length; i++) {
    const ch = data[i]!;
    const code = ch.charCodeAt(0);
    if (ch === "\x1b") {
      // ESC [ ... final, ESC O x, or ESC and one character (Alt+key).
      const next = data[i + 1];
      if (next === "[") {
        i += 2;
        while (i < data.length && !/[@-~]/.test(data[i]!)) i++;
      } else if (next === "O" || next === "]" || next === "P") {
        i += 2;
      } else {
        i += 1;
      }
      continue;
    }
    if (ch === "\r" || ch === "\n" || ch === "\x03" || ch === "\x04") out = "";
    else if (ch === "\x7f" || ch === "\b") out = [...out].slice(0, -1).join("");
    else if (ch === "\x15") out = "";
    else if (ch === "\x17") out = out.replace(/\s+$/, "").replace(/\S+$/, "");
    else if (code >= 0x20) out += ch;
  }
  return out.length > TYPED_LINE_CAP ? out.slice(-TYPED_LINE_CAP) : out;
}
