// The one place that turns text into shell words typed into a terminal on the user's behalf
// (a `cd` to a revealed folder, dropped file paths). The words must reach the shell as exactly
// the given text: no expansion, no word splitting, and no control character that the line
// editor would act on (a newline running half a command, ESC starting a key sequence).
// Control characters are written as the shell's own escapes; a shell that has none (plain sh)
// gets nothing at all (null).

export type ShellFlavor = "bash" | "zsh" | "sh" | "fish" | "pwsh";

/** The flavor of a shell from its name or path ("bash", "/usr/bin/fish", "pwsh.exe"). */
export function shellFlavor(nameOrPath: string | null | undefined): ShellFlavor {
  const base = (nameOrPath ?? "").trim().split(/[\\/]/).pop() ?? "";
  const name = base.toLowerCase().replace(/\.exe$/, "");
  switch (name) {
    case "bash":
    case "zsh":
    case "fish":
    case "pwsh":
      return name;
    case "powershell":
      return "pwsh";
    default:
      return "sh";
  }
}

// C0 controls, DEL and the C1 range.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function isControl(ch: string): boolean {
  return CONTROL.test(ch);
}

function hex2(n: number): string {
  return n.toString(16).padStart(2, "0");
}

function utf8Bytes(ch: string): number[] {
  return [...new TextEncoder().encode(ch)];
}

// Words that need no quoting in any position. '=' is left out because zsh expands a word that
// starts with it, '~' because of tilde expansion, '\' because it escapes in every POSIX shell.
const BARE_POSIX = /^[A-Za-z0-9_@%+:,./-]+$/;
// PowerShell gives meaning to ',', '@', '%', '+', '=' and a leading '-'.
const BARE_PWSH = /^[A-Za-z0-9_./\\:][A-Za-z0-9_./\\:-]*$/;

function quotePosix(text: string, flavor: "bash" | "zsh" | "sh"): string | null {
  if (!CONTROL.test(text)) return `'${text.replace(/'/g, `'\\''`)}'`;
  if (flavor === "sh") return null;
  // ANSI-C quoting: bytes as \xHH, so the result does not depend on the shell's locale.
  let out = "$'";
  for (const ch of text) {
    if (ch === "\\" || ch === "'") out += `\\${ch}`;
    else if (isControl(ch)) out += utf8Bytes(ch).map((b) => `\\x${hex2(b)}`).join("");
    else out += ch;
  }
  return `${out}'`;
}

function quoteFish(text: string): string {
  // Inside fish single quotes only \\ and \' are escapes; a control character is written as an
  // unquoted \uXXXX between two quoted runs, which fish joins into one word.
  let out = "'";
  for (const ch of text) {
    if (ch === "\\" || ch === "'") out += `\\${ch}`;
    else if (isControl(ch)) out += `'\\u${ch.charCodeAt(0).toString(16).padStart(4, "0")}'`;
    else out += ch;
  }
  return `${out}'`;
}

// PowerShell reads the typographic quotes as quotes too.
const PWSH_SINGLE = /['\u2018\u2019\u201a\u201b]/g;
const PWSH_DOUBLE = new Set(['"', "\u201c", "\u201d", "\u201e", "`", "$"]);

function quotePwsh(text: string): string {
  if (!CONTROL.test(text)) return `'${text.replace(PWSH_SINGLE, (q) => q + q)}'`;
  // An expandable string is the only PowerShell literal with escapes.
  let out = '"';
  for (const ch of text) {
    if (PWSH_DOUBLE.has(ch)) out += `\`${ch}`;
    else if (isControl(ch)) out += `\`u{${ch.charCodeAt(0).toString(16)}}`;
    else out += ch;
  }
  return `${out}"`;
}

/**
 * One shell word that stands for exactly `text`. Null when the text cannot be written safely
 * for that shell (a NUL anywhere, or a control character for plain sh).
 */
export function quoteForShell(text: string, flavor: ShellFlavor): string | null {
  if (text.includes("\u0000")) return null;
  switch (flavor) {
    case "pwsh":
      return BARE_PWSH.test(text) ? text : quotePwsh(text);
    case "fish":
      return BARE_POSIX.test(text) ? text : quoteFish(text);
    default:
      return BARE_POSIX.test(text) ? text : quotePosix(text, flavor);
  }
}

/** The line that changes the shell's directory, with its carriage return; null when refused. */
export function cdCommandLine(dir: string, flavor: ShellFlavor): string | null {
  // A leading '-' would read as an option (or as "previous directory").
  const target = dir.startsWith("-") ? `./${dir}` : dir;
  const word = quoteForShell(target, flavor);
  if (word === null) return null;
  // Set-Location treats [ ] * ? as wildcards unless the path is literal.
  return flavor === "pwsh" ? `cd -LiteralPath ${word}\r` : `cd ${word}\r`;
}

/** Dropped paths as typed text: each quoted, joined by blanks, one trailing blank; null when refused. */
export function droppedPathsText(paths: readonly string[], flavor: ShellFlavor): string | null {
  const words: string[] = [];
  for (const p of paths) {
    const word = quoteForShell(p, flavor);
    if (word === null) return null;
    words.push(word);
  }
  return words.length === 0 ? null : `${words.join(" ")} `;
}
