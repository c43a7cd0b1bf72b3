// Secrets are taken out of every text before it leaves the window for a model: terminal text,
// file reads, search hits, attachments, tool results. Each kind recognises one vendor's
// published key shape (a fixed prefix and enough characters of its alphabet, standing alone as a
// word), so ordinary text and the other vendors' keys stay as they are. The kinds run in a fixed
// order, and text an earlier kind replaced is not looked at again. A key cut by a real line
// break (`fold`, a file's own line breaks) is found too: the text is also read with the breaks
// between two non-blank characters taken out.

export type RedactionKind =
  | "openai-key"
  | "anthropic-key"
  | "aws-access-key"
  | "aws-secret-key"
  | "github-token"
  | "github-pat"
  | "google-api-key"
  | "slack-token"
  | "stripe-key"
  | "jwt"
  | "bearer"
  | "npm-token"
  | "gitlab-token"
  | "huggingface-token"
  | "private-key"
  | "url-password"
  | "password-flag"
  | "env-assign";

// A key character must not touch the match on either side, or the match is part of a longer word.
const KEY_BEFORE = "(?<![A-Za-z0-9_-])";
const KEY_AFTER = "(?![A-Za-z0-9_-])";
const word = (body: string) => new RegExp(`${KEY_BEFORE}(?:${body})${KEY_AFTER}`, "g");

interface Rule {
  kind: RedactionKind;
  pattern: RegExp;
}

const VENDOR_RULES: readonly Rule[] = [
  // Project, service-account and admin keys, and the older 48-character user keys.
  { kind: "openai-key", pattern: word("sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]{40,}|sk-[A-Za-z0-9]{48}") },
  // API keys (sk-ant-api03-…), admin keys and OAuth access and refresh tokens.
  { kind: "anthropic-key", pattern: word("sk-ant-(?:api|admin|oat|ort)\\d{2}-[A-Za-z0-9_-]{32,}") },
  // Long-term and temporary access key ids: four-letter prefix and sixteen upper-case characters.
  { kind: "aws-access-key", pattern: word("(?:AKIA|ASIA)[A-Z0-9]{16}") },
  // Personal, OAuth, user-to-server, server-to-server and refresh tokens.
  { kind: "github-token", pattern: word("gh[pousr]_[A-Za-z0-9]{36,255}") },
  { kind: "github-pat", pattern: word("github_pat_[A-Za-z0-9]{22}_[A-Za-z0-9]{59,}") },
  { kind: "google-api-key", pattern: word("AIza[A-Za-z0-9_-]{35}") },
  // Bot, user, app, refresh and configuration tokens, and app-level tokens.
  { kind: "slack-token", pattern: word("xox[abpore]-[A-Za-z0-9-]{10,}|xapp-\\d-[A-Za-z0-9-]{10,}") },
  // Secret and restricted keys, live and test (publishable keys are public by design).
  { kind: "stripe-key", pattern: word("(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}") },
  // Header and payload are Base64url JSON objects, so both begin with "eyJ".
  { kind: "jwt", pattern: word("eyJ[A-Za-z0-9_-]{8,}\\.eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{10,}") },
  // Automation, publish and granular access tokens.
  { kind: "npm-token", pattern: word("npm_[A-Za-z0-9]{36}") },
  // Personal, deploy, runner, pipeline-trigger, feed and OAuth tokens.
  { kind: "gitlab-token", pattern: word("gl(?:pat|dt|rt|ptt|ft|oas|soat|cbt)-[A-Za-z0-9_-]{20,}") },
  { kind: "huggingface-token", pattern: word("hf_[A-Za-z0-9]{30,}") },
  // The credential after the scheme word of an authorization value (the word stays).
  { kind: "bearer", pattern: /(?<=(?<![A-Za-z0-9_])[Bb][Ee][Aa][Rr][Ee][Rr][ \t]+)[A-Za-z0-9._~+/-]{20,}=*(?![A-Za-z0-9._~+/=-])/g },
];

// A PEM private key, from its first line to its last; a block cut off by the end of the text is
// taken to that end, since its rest is secret too.
const PRIVATE_KEY = /-----BEGIN ((?:[A-Z0-9]+ )*)PRIVATE KEY( BLOCK)?-----[\s\S]*?(?:-----END \1PRIVATE KEY\2-----|$)/g;

// The password of an address with credentials (postgres://user:pass@host): the user and the host
// stay, they say which service is meant. The host follows the last '@', so an unencoded '@' in
// the password is the password's.
const URL_PASSWORD = /(?<=\b[A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s:/@'"`]*:)[^\s/?#'"`]+(?=@[^\s@/?#'"`]+)/g;

// An AWS secret access key has no prefix of its own: forty characters of Base64 (both cases) that
// stand next to an access key id, as in the console's CSV or a pasted pair.
const AWS_KEY_ID = /(?<![A-Za-z0-9_-])(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9_-])/g;
const AWS_SECRET = /(?<![A-Za-z0-9/+=_-])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=_-])/g;
const AWS_PAIR_REACH = 200;

// Passwords written into a command line: the MySQL family's -p glued to its value, sshpass -p
// with its value, and --password with its value after a blank (after "=" the assignment rule
// takes it).
const PASSWORD_FLAGS =
  /(?<=\b(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlsh|mariadb|mariadb-dump|mariadb-admin)\b[^\n|;&]*?[ \t]-p)(?:'[^'\n]+'|"[^"\n]+"|[^\s'"]+)|(?<=\bsshpass[ \t]+-p[ \t]*)(?:'[^'\n]+'|"[^"\n]+"|[^\s'"]+)|(?<=[ \t]--password[ \t]+)(?:'[^'\n]+'|"[^"\n]+"|[^\s'"-][^\s'"]*)/g;

// NAME sep VALUE, the name possibly quoted (JSON, YAML), the separator "=", ":" or ":=", the
// value in double or single quotes, or bare up to white space. "==" compares, and a value
// that is already a replacement stays.
const ASSIGNMENT =
  /(?<![A-Za-z0-9_.$])(["']?)([A-Za-z_][A-Za-z0-9_.-]*)\1([ \t]*(?::=|[:=])(?!=)[ \t]*)(?!<REDACTED)(?:"([^"\n]+)"|'([^'\n]+)'|([^\s"'`]+))/g;

/** The words of a variable name: split at '_', '-', '.' and lower-to-upper case changes. */
function nameWords(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .split(/[\s_.-]+/)
    .filter((w) => w !== "")
    .map((w) => w.toLowerCase());
}

const SECRET_WORDS = new Set(["secret", "password", "passwd", "apikey", "secretkey", "accesstoken", "authtoken", "privatekey", "clientsecret"]);
const SECRET_PAIRS = new Set(["api key", "secret key", "access token", "auth token", "private key", "client secret"]);

/**
 * Whether a variable name says it holds an API key, a secret or secret key, an access or auth
 * token, a password, a private key or a client secret. A token of another kind (a page token,
 * a CSRF token in a form) is no credential by its name.
 */
export function isSecretName(name: string): boolean {
  const words = nameWords(name);
  return words.some((w, i) => SECRET_WORDS.has(w) || /(?:password|passwd)$/.test(w) || (i > 0 && SECRET_PAIRS.has(`${words[i - 1]} ${w}`)));
}

interface Piece {
  text: string;
  /** Already a replacement: later kinds leave it alone. */
  done: boolean;
  /** Where the piece starts in the text being redacted. */
  at: number;
}

/** Whether a forty-character run at [start, end) of `text` stands within reach of an AWS key id. */
function nearAwsKeyId(text: string, start: number, end: number): boolean {
  for (const id of text.matchAll(AWS_KEY_ID)) {
    const idEnd = id.index + id[0].length;
    if (idEnd <= start ? start - idEnd <= AWS_PAIR_REACH : id.index >= end && id.index - end <= AWS_PAIR_REACH) return true;
  }
  return false;
}

/** An AWS secret at [start, end) of `text`: both letter cases (a hexadecimal hash has one), near a key id. */
function awsSecretAt(text: string, start: number, end: number): boolean {
  const value = text.slice(start, end);
  return /[a-z]/.test(value) && /[A-Z]/.test(value) && nearAwsKeyId(text, start, end);
}

function splitBy(pieces: Piece[], pattern: RegExp, replace: (match: RegExpExecArray, piece: Piece) => string | null): Piece[] {
  const out: Piece[] = [];
  for (const piece of pieces) {
    if (piece.done) {
      out.push(piece);
      continue;
    }
    let last = 0;
    pattern.lastIndex = 0;
    for (let m = pattern.exec(piece.text); m !== null; m = pattern.exec(piece.text)) {
      if (m[0] === "") {
        pattern.lastIndex++;
        continue;
      }
      const replacement = replace(m, piece);
      if (replacement === null) {
        // Not a secret: what followed its start may still hold one ("A=PASSWORD=…").
        pattern.lastIndex = m.index + 1;
        continue;
      }
      if (m.index > last) out.push({ text: piece.text.slice(last, m.index), done: false, at: piece.at + last });
      out.push({ text: replacement, done: true, at: piece.at + m.index });
      last = m.index + m[0].length;
    }
    if (last < piece.text.length) out.push({ text: piece.text.slice(last), done: false, at: piece.at + last });
  }
  return out;
}

// The kinds that a line break can cut, in their order: each with its pattern and, for a kind
// that needs more than its shape, whether the match at [start, end) of `text` counts.
interface SplitRule {
  kind: RedactionKind;
  pattern: RegExp;
  accept?: (text: string, start: number, end: number) => boolean;
}
const SPLIT_RULES: readonly SplitRule[] = [
  ...VENDOR_RULES.slice(0, 3),
  { kind: "aws-secret-key", pattern: AWS_SECRET, accept: awsSecretAt },
  ...VENDOR_RULES.slice(3),
  { kind: "url-password", pattern: URL_PASSWORD },
];

// How far back from a line break a secret that ends there may start.
const SPLIT_REACH = 1024;

/** Whether text after a line break reads as the rest of a key rather than a word of its own. */
const looksLikeKeyRest = (rest: string) => rest.length >= 16 || (rest.length >= 8 && /\d/.test(rest));

/**
 * The secrets that only show with line breaks taken out: [start, end, replacement] in `text`,
 * in order. A break counts when a non-blank character stands on both sides of it; a secret may
 * run across several and end at one. Of the matches from one start the longest counts. When a
 * shorter one is whole at a break (a key of a variable length, or one that ends its line), the
 * longer one counts only where that break is a wrap at a fixed width (its line as long as the
 * one before) or what it adds looks like the rest of a key: else that is the next line's own
 * text (a word, a prompt, the NAME= of the next assignment) and the match ends at the break.
 */
function acrossBreaks(text: string): Array<[number, number, string]> {
  if (!/[\r\n]/.test(text)) return [];
  let joined = "";
  const from: number[] = [];
  const breaks: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === "\n" || c === "\r") {
      const before = text[i - 1] === "\r" && c === "\n" ? text[i - 2] : text[i - 1];
      let next = i + 1;
      if (c === "\r" && text[next] === "\n") next++;
      if (before !== undefined && /\S/.test(before) && next < text.length && /\S/.test(text[next]!)) {
        breaks.push(joined.length);
        i = next - 1;
        continue;
      }
    }
    joined += c;
    from.push(i);
  }
  if (breaks.length === 0) return [];
  const spansBreak = (start: number, end: number) => from[end - 1]! - from[start]! + 1 !== end - start;
  /** Whether the break before joined[q] ends a line as long as the line before it (`fold`). */
  const wrapAt = (q: number) => {
    const end = from[q - 1]! + 1;
    const start = Math.max(text.lastIndexOf("\n", end - 1), text.lastIndexOf("\r", end - 1)) + 1;
    if (start === 0) return false;
    const before = text.slice(0, start).replace(/\r?\n$|\r$/, "");
    const previous = before.length - Math.max(before.lastIndexOf("\n"), before.lastIndexOf("\r")) - 1;
    return end - start >= 8 && previous === end - start;
  };
  const spans: Array<[number, number, string]> = [];
  for (const rule of SPLIT_RULES) {
    const whole = new RegExp(rule.pattern.source, `${rule.pattern.flags.replace("g", "")}y`);
    /** Whether joined[start, end) is a match of its own, as if the text ended there. */
    const matchesUpTo = (start: number, end: number) => {
      whole.lastIndex = start;
      const m = whole.exec(joined.slice(0, end));
      return m !== null && m[0].length === end - start && (!rule.accept || rule.accept(joined, start, end));
    };
    // The longest match from each start, and the ends at a break that are matches too.
    const longest = new Map<number, number>();
    const atBreaks = new Map<number, number[]>();
    for (const m of joined.matchAll(rule.pattern)) {
      const end = m.index + m[0].length;
      if (m[0] !== "" && (!rule.accept || rule.accept(joined, m.index, end))) longest.set(m.index, end);
    }
    for (const q of breaks) {
      const lo = Math.max(0, q - SPLIT_REACH);
      for (const m of joined.slice(lo, q).matchAll(rule.pattern)) {
        const start = lo + m.index;
        if (m[0] === "" || start + m[0].length !== q || !matchesUpTo(start, q)) continue;
        if ((longest.get(start) ?? 0) < q) longest.set(start, q);
        atBreaks.set(start, [...(atBreaks.get(start) ?? []), q]);
      }
    }
    for (const [start, found] of [...longest].sort((a, b) => a[0] - b[0])) {
      let end = found;
      const whole = (atBreaks.get(start) ?? []).filter((q) => q < found);
      if (whole.length > 0) {
        const q = Math.max(...whole);
        if (/[=:]/.test(joined[found] ?? "") || !(wrapAt(q) || looksLikeKeyRest(joined.slice(q, found)))) end = q;
      }
      if (!spansBreak(start, end)) continue;
      const s = from[start]!;
      const e = from[end - 1]! + 1;
      if (spans.some(([a, b]) => s < b && a < e)) continue;
      spans.push([s, e, `<REDACTED:${rule.kind}>`]);
    }
  }
  return spans.sort((a, b) => a[0] - b[0]);
}

/** The text with every recognised secret replaced ("<REDACTED:kind>", or NAME=<REDACTED>). */
export function redact(text: string): string {
  // Private keys span lines of their own: found first, whole, and never cut by another kind.
  const spans: Array<[number, number, string]> = [...text.matchAll(PRIVATE_KEY)]
    .filter((m) => m[0] !== "")
    .map((m) => [m.index, m.index + m[0].length, "<REDACTED:private-key>"]);
  const keys = spans.length;
  for (const span of acrossBreaks(text)) {
    if (!spans.slice(0, keys).some(([s, e]) => span[0] < e && s < span[1])) spans.push(span);
  }
  spans.sort((a, b) => a[0] - b[0]);
  let pieces: Piece[] = [];
  let last = 0;
  for (const [start, end, replacement] of spans) {
    if (start > last) pieces.push({ text: text.slice(last, start), done: false, at: last });
    pieces.push({ text: replacement, done: true, at: start });
    last = end;
  }
  if (last < text.length || pieces.length === 0) pieces.push({ text: text.slice(last), done: false, at: last });
  for (const rule of SPLIT_RULES) {
    if (rule.kind === "url-password") continue;
    pieces = splitBy(pieces, rule.pattern, (m, piece) =>
      !rule.accept || rule.accept(text, piece.at + m.index, piece.at + m.index + m[0].length) ? `<REDACTED:${rule.kind}>` : null,
    );
  }
  pieces = splitBy(pieces, URL_PASSWORD, () => "<REDACTED:url-password>");
  pieces = splitBy(pieces, PASSWORD_FLAGS, () => "<REDACTED:password-flag>");
  pieces = splitBy(pieces, ASSIGNMENT, (m) => {
    const [, nameQuote = "", name = ""] = m;
    if (!isSecretName(name)) return null;
    const quote = m[4] !== undefined ? '"' : m[5] !== undefined ? "'" : "";
    return `${nameQuote}${name}${nameQuote}=${quote}<REDACTED>${quote}`;
  });
  return pieces.map((p) => p.text).join("");
}

/**
 * A tool's result with every text in it redacted (object keys stay; they are the tool's own).
 * Whatever a tool answers goes to the model, so this is the last step of every tool call.
 */
export function redactResult<T>(value: T): T {
  if (typeof value === "string") return redact(value) as T;
  if (Array.isArray(value)) return value.map((v) => redactResult(v)) as T;
  if (value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, redactResult(v)])) as T;
  }
  return value;
}
