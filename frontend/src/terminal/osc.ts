// Parsers for the OSC sequences the terminal view handles itself: 7 (working directory),
// 133 (prompt and command marks) and 52 (clipboard write). Pure, so the rules can be tested
// without an emulator.

/** Largest clipboard text an OSC 52 sequence may carry, in decoded bytes. */
export const OSC52_MAX_BYTES = 1_048_576;
/** Largest Base64 text accepted before decoding (the encoded size of the limit, plus slack). */
export const OSC52_MAX_BASE64 = Math.ceil((OSC52_MAX_BYTES * 4) / 3) + 4;

export interface Osc7Report {
  /** The host part of the URL, as sent ("" when absent). */
  host: string;
  /** The directory, percent-decoded, with drive paths in C:/ form. */
  path: string;
}

/**
 * Reads an OSC 7 payload: "file://" + optional host + a path starting with '/'. Returns null for
 * anything else. On Windows a single-letter first component is a drive ("/c/Users" and "/C:/Users"
 * → "C:/Users"); elsewhere "/C:/Users" is a directory like any other.
 */
export function parseOsc7(payload: string, windows = false): Osc7Report | null {
  const prefix = "file://";
  if (!payload.startsWith(prefix)) return null;
  const rest = payload.slice(prefix.length);
  const slash = rest.indexOf("/");
  if (slash < 0) return null;
  const host = rest.slice(0, slash);
  let path = rest.slice(slash);
  try {
    path = decodeURIComponent(path);
  } catch {
    // a malformed escape keeps the path as it was sent
  }
  // No system has a directory with NUL in its name; the native side would cut the path there.
  if (path.includes("\0")) return null;
  if (windows) {
    // "/C:/x" and "/c/x" are drives; a bare "C:" would be relative to that drive's current folder.
    const drive = /^\/([A-Za-z]):?(\/.*)?$/s.exec(path);
    if (drive) path = `${drive[1]!.toUpperCase()}:${drive[2] ?? "/"}`;
  }
  return { host, path };
}

/**
 * Whether a reported host may describe this terminal's machine. An empty host and "localhost"
 * always may; otherwise the first named host a session reports is taken as its own (`pinned`),
 * and later reports must name the same one, so a remote shell (ssh) cannot move the local
 * working directory.
 */
export function osc7HostAccepted(host: string, pinned: string | null): boolean {
  const h = host.toLowerCase();
  if (h === "" || h === "localhost") return true;
  return pinned === null || pinned.toLowerCase() === h;
}

export interface Osc133Mark {
  /** Between the end of a prompt and the end of the command that follows it. */
  inCommand: boolean;
  /** true: a command started; false: it stopped; undefined: no change (the prompt-end mark). */
  running?: boolean;
  /** The command-end mark (D): a command finished. */
  finished?: true;
}

/**
 * The letter of an OSC 133 payload: its first character when the payload ends there or goes on with
 * ";" and arguments ("A", "C;cmd", "D;0"); "" for anything else ("Done" is no D mark).
 */
export function osc133Letter(payload: string): string {
  return payload.length === 1 || payload.charAt(1) === ";" ? payload.charAt(0) : "";
}

/** The effect of an OSC 133 payload ("A", "B", "C;cmd", "D;0" ...), or null when it has none. */
export function parseOsc133(payload: string): Osc133Mark | null {
  switch (osc133Letter(payload)) {
    case "A":
      return { inCommand: false, running: false };
    case "B":
      return { inCommand: true };
    case "C":
      return { inCommand: true, running: true };
    case "D":
      return { inCommand: false, running: false, finished: true };
    default:
      return null;
  }
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/**
 * The text an OSC 52 payload ("c;<base64>") asks to put on the clipboard, or null: queries,
 * other selections, over-long or malformed data, and text that is not UTF-8 are refused.
 */
export function decodeOsc52(payload: string): string | null {
  const parts = payload.split(";");
  if (parts.length < 2) return null;
  const selection = parts[0] === "" ? "c" : parts[0]!;
  if (!selection.includes("c")) return null;
  const data = parts.slice(1).join(";");
  if (data === "" || data === "?" || data.length > OSC52_MAX_BASE64) return null;
  const compact = data.replace(/\s+/g, "");
  if (compact === "" || !BASE64.test(compact)) return null;
  let binary: string;
  try {
    binary = atob(compact);
  } catch {
    return null;
  }
  if (binary.length > OSC52_MAX_BYTES) return null;
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * A program's clipboard text as the notice shows it: whole, every line on a line of its own, and
 * what would not show made visible, so what a paste would type is what the user reads. Control
 * characters become their pictures (␛, ␉; a carriage return, which a shell takes as Enter, ␍ and
 * a line break), and bidi, zero-width and other format characters and C1 controls their code
 * point ("<U+202E>").
 */
export function osc52Visible(text: string): string {
  return text.replace(/\r\n?/g, "\u240d\n").replace(/[\u0000-\u0009\u000b-\u001f\u007f]|[\u0080-\u009f\u2028\u2029]|\p{Cf}/gu, (c) => {
    const code = c.codePointAt(0)!;
    if (code < 0x20) return String.fromCodePoint(0x2400 + code);
    if (code === 0x7f) return "\u2421";
    return `<U+${code.toString(16).toUpperCase().padStart(4, "0")}>`;
  });
}

/** Whether the text holds a line break: a paste of it could run a line the user did not type. */
export function osc52SeveralLines(text: string): boolean {
  return /[\r\n\u0085\u2028\u2029]/.test(text);
}
