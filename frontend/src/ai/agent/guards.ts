// Path and command guards for the agent's tools. They hold no state and never throw: a refusal
// is a text the tool hands back to the model.
export type GuardResult = { ok: true; canonical?: string } | { ok: false; reason: string };

// Each rule is anchored at the start of the base name; the match must end the name or be followed
// by ".", white space or ":" (an alternate-stream suffix must not hide a sensitive name).
const END = String.raw`(?:[.\s:]|$)`;
const SENSITIVE_NAMES: readonly RegExp[] = [
  String.raw`^\.env(\..+)?`,
  String.raw`^.*\.pem`,
  String.raw`^.*\.key`,
  String.raw`^.*\.p12`,
  String.raw`^.*\.pfx`,
  String.raw`^.*\.asc`,
  String.raw`^.*\.gpg`,
  String.raw`^.*\.keystore`,
  String.raw`^.*\.jks`,
  String.raw`^id_(rsa|dsa|ecdsa|ed25519)([._-].*)?`,
  String.raw`^known_hosts`,
  String.raw`^authorized_keys`,
  String.raw`^htpasswd`,
  String.raw`^\.netrc`,
  String.raw`^_netrc`,
  String.raw`^credentials`,
  String.raw`^\.pgpass`,
  String.raw`^\.npmrc`,
  String.raw`^\.pypirc`,
  String.raw`^secrets?\.(json|ya?ml|toml|env)`,
  String.raw`^service[-_]?account.*\.json`,
].map((source) => new RegExp(source + END, "i"));

export const PROTECTED_FOLDERS: readonly string[] = [
  "/.ssh",
  "/.gnupg",
  "/.aws",
  "/.azure",
  "/.kube",
  "/.docker",
  "/.config/gh",
  "/.config/git",
  "/.config/gcloud",
  "/.config/op",
  "/.git",
  "/.terraform.d",
  "/library/keychains",
  "/library/cookies",
  "/etc",
  "/private/etc",
  "/proc",
  "/sys",
  "/var/db",
  "/var/root",
  "/private/var/db",
  "/private/var/root",
  "/appdata/roaming/microsoft/credentials",
  "/appdata/local/microsoft/credentials",
  "/appdata/roaming/gcloud",
];

export const WRITE_PROTECTED_PREFIXES: readonly string[] = [
  "/etc/",
  "/var/db/",
  "/var/root/",
  "/system/",
  "/library/keychains/",
  "/library/launchagents/",
  "/library/launchdaemons/",
  "/private/etc/",
  "/private/var/db/",
  "/usr/bin/",
  "/usr/sbin/",
  "/usr/local/bin/",
  "/bin/",
  "/sbin/",
  "/boot/",
  "/windows/",
  "/program files/",
  "/program files (x86)/",
  "/programdata/",
];

/** The form the folder rules compare: '/' separators, no drive, no stream suffixes, lower case. */
export function normalizeGuardPath(path: string): string {
  let p = path.replace(/\\/g, "/");
  if (p.startsWith("//?/")) p = `/${p.slice(4)}`;
  // The drive also goes after an extended-length prefix: "\\?\C:\Windows" is "/windows".
  p = p.replace(/^(\/?)[a-zA-Z]:/, "$1");
  p = p
    .split("/")
    .map((segment) => {
      const colon = segment.indexOf(":");
      return (colon >= 0 ? segment.slice(0, colon) : segment).replace(/[.\s]+$/, "");
    })
    .join("/");
  p = p.replace(/\/+/g, "/").toLowerCase();
  if (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  return p;
}

function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

const CONTROL = /[\u0000-\u001f]/;

export function checkReadPath(path: unknown): GuardResult {
  if (typeof path !== "string" || path === "") return { ok: false, reason: "Refused: empty path." };
  if (CONTROL.test(path)) return { ok: false, reason: "Refused: path contains control bytes." };
  const base = baseName(path);
  if (SENSITIVE_NAMES.some((rule) => rule.test(base))) {
    return { ok: false, reason: `Refused: "${base}" matches a sensitive-file pattern.` };
  }
  const normalised = `${normalizeGuardPath(path)}/`;
  const folder = PROTECTED_FOLDERS.find((f) => normalised.includes(`${f}/`));
  if (folder) return { ok: false, reason: `Refused: path is inside a protected directory (${folder.slice(1)}).` };
  return { ok: true };
}

/**
 * "." and ".." taken out of an absolute path by their meaning. The normaliser only drops the dots,
 * which would let "/home/u/../../usr/bin/x" pass the prefix rules when nothing canonicalises it.
 */
function withoutDotSegments(path: string): string | null {
  const p = path.replace(/\\/g, "/");
  const drive = /^[a-zA-Z]:(?=\/)/.exec(p)?.[0] ?? "";
  const rest = p.slice(drive.length);
  if (!rest.startsWith("/")) return null;
  const out: string[] = [];
  for (const segment of rest.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") out.pop();
    else out.push(segment);
  }
  return `${drive}/${out.join("/")}`;
}

function writeProtectedPrefix(path: string): string | undefined {
  let n = normalizeGuardPath(path);
  if (!n.startsWith("/")) n = `/${n}`;
  return WRITE_PROTECTED_PREFIXES.find((prefix) => n.startsWith(prefix) || `${n}/`.startsWith(prefix));
}

export function checkWritePath(path: unknown): GuardResult {
  const read = checkReadPath(path);
  if (!read.ok) return read;
  const p = path as string;
  const resolved = withoutDotSegments(p);
  const prefix = writeProtectedPrefix(p) ?? (resolved === null ? undefined : writeProtectedPrefix(resolved));
  if (prefix) return { ok: false, reason: `Refused: writes under "${prefix.slice(0, -1)}" are not allowed.` };
  return { ok: true };
}

export type Canonicalizer = (path: string) => Promise<string>;

export async function guardedCanonicalRead(path: string, canonicalize: Canonicalizer): Promise<GuardResult> {
  const first = checkReadPath(path);
  if (!first.ok) return first;
  let canonical: string;
  try {
    canonical = await canonicalize(path);
  } catch {
    return { ok: true, canonical: path };
  }
  const second = checkReadPath(canonical);
  return second.ok ? { ok: true, canonical } : second;
}

export async function guardedCanonicalWrite(path: string, canonicalize: Canonicalizer): Promise<GuardResult> {
  const first = checkWritePath(path);
  if (!first.ok) return first;
  try {
    const canonical = await canonicalize(path);
    const second = checkWritePath(canonical);
    return second.ok ? { ok: true, canonical } : second;
  } catch {
    // Not there yet: its folder decides.
  }
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut <= 0) return { ok: true, canonical: path };
  let folder: string;
  try {
    folder = await canonicalize(path.slice(0, cut));
  } catch {
    return { ok: true, canonical: path };
  }
  const joined = folder + path.slice(cut);
  const third = checkWritePath(joined);
  return third.ok ? { ok: true, canonical: joined } : third;
}

const BIDI = /[\u202a-\u202e\u2066-\u2069\u200e\u200f\u061c]/;
const RM_FLAGS = String.raw`-[a-zA-Z]*r[a-zA-Z]*f[a-zA-Z]*|-[a-zA-Z]*f[a-zA-Z]*r[a-zA-Z]*`;
const RM_ROOT = new RegExp(String.raw`\brm\s+(${RM_FLAGS}|--recursive\s+--force|--force\s+--recursive)\s+(['"]?\/['"]?\s*($|;|&|\|))`);
const RM_HOME = new RegExp(String.raw`\brm\s+(${RM_FLAGS})\s+['"]?(~|\$HOME|\$\{HOME\})(\/[^\s'"]*)?['"]?(\s|$|;|&|\|)`);
const DD_DEVICE = /\bdd\b[^|]*\bof=\/dev\/(disk|sd|nvme|hd)/i;
const FORMAT = /\b(mkfs(\.[a-z0-9]+)?|fdisk|parted)\b/;
const DISKUTIL = /\bdiskutil\s+erase/i;
const FORK_BOMB = /:\s*\(\s*\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;/;
const PIPE_TO_SHELL = /\b(curl|wget)\b[^|;&]*\|\s*(ba|z|k|d|fi|c)?sh\b/;

const refuse = (reason: string): GuardResult => ({ ok: false, reason });

export function checkCommand(command: unknown): GuardResult {
  const c = typeof command === "string" ? command.trim() : "";
  if (c === "") return refuse("Refused: empty command.");
  if (CONTROL.test(c)) return refuse("Refused: command contains control characters (including CR/LF). Commands must be single-line.");
  if (BIDI.test(c)) return refuse("Refused: command contains Unicode bidirectional override characters.");
  if (RM_ROOT.test(c)) return refuse("Refused: command attempts to recursively delete the filesystem root.");
  if (RM_HOME.test(c)) return refuse("Refused: command attempts to recursively delete the home directory.");
  if (c.includes("--no-preserve-root")) return refuse("Refused: --no-preserve-root is not allowed.");
  if (DD_DEVICE.test(c)) return refuse("Refused: dd to a block device is not allowed.");
  if (FORMAT.test(c) || DISKUTIL.test(c)) return refuse("Refused: disk-formatting commands are not allowed.");
  if (FORK_BOMB.test(c)) return refuse("Refused: fork-bomb pattern detected.");
  if (PIPE_TO_SHELL.test(c)) {
    return refuse("Refused: piping a network download directly into a shell is blocked. Download first, inspect, then run.");
  }
  return { ok: true };
}

// ---- writes that always ask -----------------------------------------------------------------------

/** The tools the user may always allow (the preference keeps only these); everything else asks on every call. */
export { ALWAYS_ALLOW_TOOLS as ALWAYS_ALLOWABLE_TOOLS } from "../../lib/prefs/schema";

// Under the home folder: what runs at log-in or shell start, what steers other agents, and
// what starts programs by itself. A write there asks even for an always-allowed tool.
const HOME_FILES = [".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zshenv", ".zprofile", ".zlogin", ".zlogout", ".claude.json"];
const HOME_FOLDERS = [".config/fish", ".claude", ".codex", ".gemini", ".config/autostart", ".config/systemd/user"];
const SYSTEM_FOLDERS = ["/var/spool/cron", "/etc"];

const within = (path: string, folder: string) => path === folder || path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);

/**
 * Whether a write to this path must be asked for even when the tool is always allowed: it lies
 * outside the workspace root, or it is a shell start-up file, an agent's settings or an
 * autostart entry. Unknown root, unknown home or a relative path ask too. Refuses nothing.
 */
export function needsExplicitApproval(path: string, workspaceRoot: string | null, home: string | null): boolean {
  const target = withoutDotSegments(path);
  const root = workspaceRoot ? withoutDotSegments(workspaceRoot) : null;
  const homeDir = home ? withoutDotSegments(home) : null;
  if (target === null || root === null || homeDir === null) return true;
  if (!within(target, root)) return true;
  if (SYSTEM_FOLDERS.some((f) => within(target, f))) return true;
  if (within(target, homeDir)) {
    const rel = target.slice(homeDir.length).replace(/^\/+/, "");
    if (HOME_FILES.includes(rel) || HOME_FOLDERS.some((f) => within(rel, f))) return true;
    if (/^crontab/i.test(baseName(rel))) return true;
  }
  return false;
}
