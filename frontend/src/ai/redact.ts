// Secrets are taken out of terminal text before it leaves the window for an AI agent. Each kind
// recognises one vendor's published key shape (a fixed prefix and enough characters of its
// alphabet, standing alone as a word), so ordinary text and the other vendors' keys stay as they
// are. The kinds run in a fixed order, and text an earlier kind replaced is not looked at again.

export type RedactionKind =
  | "openai-key"
  | "anthropic-key"
  | "aws-access-key"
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
// stay, they say which service is meant.
const URL_PASSWORD = /(?<=\b[A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s:/@'"`]*:)[^\s/@'"`]+(?=@[^\s@]+)/g;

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
 * Whether a variable name says it holds an API key, a secret, a token (HF_TOKEN, NPM_TOKEN: a
 * name that ends in the word), a password.
 */
export function isSecretName(name: string): boolean {
  const words = nameWords(name);
  if (words.at(-1) === "token") return true;
  return words.some((w, i) => SECRET_WORDS.has(w) || /(?:password|passwd)$/.test(w) || (i > 0 && SECRET_PAIRS.has(`${words[i - 1]} ${w}`)));
}

interface Piece {
  text: string;
  /** Already a replacement: later kinds leave it alone. */
  done: boolean;
}

function splitBy(pieces: Piece[], pattern: RegExp, replace: (match: RegExpExecArray) => string | null): Piece[] {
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
      const replacement = replace(m);
      if (replacement === null) {
        // Not a secret: what followed its start may still hold one ("A=PASSWORD=…").
        pattern.lastIndex = m.index + 1;
        continue;
      }
      if (m.index > last) out.push({ text: piece.text.slice(last, m.index), done: false });
      out.push({ text: replacement, done: true });
      last = m.index + m[0].length;
    }
    if (last < piece.text.length) out.push({ text: piece.text.slice(last), done: false });
  }
  return out;
}

/** The text with every recognised secret replaced ("<REDACTED:kind>", or NAME=<REDACTED>). */
export function redact(text: string): string {
  let pieces: Piece[] = [{ text, done: false }];
  pieces = splitBy(pieces, PRIVATE_KEY, () => "<REDACTED:private-key>");
  for (const rule of VENDOR_RULES) pieces = splitBy(pieces, rule.pattern, () => `<REDACTED:${rule.kind}>`);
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
