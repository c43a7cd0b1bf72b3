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
      i = afterEscape(data, i);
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

/**
 * What moves into a block pane's bar from the shell's own line: the keys as typed when the screen
 * shows their start (the shell may not have drawn them all yet), else what the screen shows (a
 * program read some of them). A trailing space stays: what is typed into the bar next follows it.
 */
export function shellLineForBar(typed: string, shown: string): string {
  return typed.startsWith(shown.replace(/\s+$/, "")) ? typed : shown;
}

/**
 * The index of the last character of the escape sequence at `i`: ESC [ ... final (an X10 mouse
 * report's three bytes with it), ESC O x, a string the emulator answers with (OSC, DCS, APC, PM,
 * SOS, up to BEL or ST; each comes whole in one piece of input), or ESC and one character
 * (Alt+key).
 */
function afterEscape(data: string, i: number): number {
  const next = data[i + 1];
  if (next === "[") {
    let j = i + 2;
    while (j < data.length && !/[@-~]/.test(data[j]!)) j++;
    return data[j] === "M" && j === i + 2 ? j + 3 : j;
  }
  if (next === "]" || next === "P" || next === "_" || next === "^" || next === "X") {
    for (let j = i + 2; j < data.length; j++) {
      if (data[j] === "\x07") return j;
      if (data[j] === "\x1b" && data[j + 1] === "\\") return j + 1;
    }
    // Unended: Alt and the key.
    return i + 1;
  }
  return next === "O" ? i + 2 : i + 1;
}
