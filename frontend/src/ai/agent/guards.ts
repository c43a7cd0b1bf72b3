// Path and command guards for the agent's tools. They hold no state and never throw: a refusal
// is a text the tool hands back to the model.
import { CREDENTIAL_FOLDERS, SENSITIVE_NAME_GLOBS } from "./sensitive-files.gen";

export type GuardResult = { ok: true; canonical?: string } | { ok: false; reason: string };

// Each rule is anchored at the start of the base name; the match must end the name or be followed
// by ".", white space or ":" (an alternate-stream suffix must not hide a sensitive name). The
// names and the credential folders are the native side's list, which a chat turn's claude asks
// about as well: one list for both agents.
const END = String.raw`(?:[.\s:]|$)`;
const globToRegex = (glob: string) => glob.replace(/[.+?^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*");
const SENSITIVE_NAMES: readonly RegExp[] = SENSITIVE_NAME_GLOBS.map((glob) => new RegExp(`^${globToRegex(glob)}${END}`, "i"));

export const PROTECTED_FOLDERS: readonly string[] = [
  ...CREDENTIAL_FOLDERS.map((folder) => `/${folder}`),
  // The repository's own internals and the system's, for this agent only.
  "/.git",
  "/etc",
  "/private/etc",
  "/proc",
  "/sys",
  "/var/db",
  "/var/root",
  "/private/var/db",
  "/private/var/root",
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
export function withoutDotSegments(path: string): string | null {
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

const ROOT_REFUSAL = "Refused: command attempts to recursively delete the filesystem root.";
const HOME_REFUSAL = "Refused: command attempts to recursively delete the home directory.";
const PIPE_REFUSAL = "Refused: piping a network download directly into a shell is blocked. Download first, inspect, then run.";

/**
 * The command's simple commands, each as its words: split at ";", "&", "|" and line ends outside
 * quotes, words split at blanks with their quotes taken off. A word that was quoted keeps a mark
 * (a leading NUL), so a quoted "*" is no glob. Good enough to judge, never to run.
 */
function simpleCommands(command: string): { words: string[]; pipedFrom: string[] | null }[] {
  const out: { words: string[]; pipedFrom: string[] | null }[] = [];
  let words: string[] = [];
  let word = "";
  let inWord = false;
  let quoted = false;
  let quote: string | null = null;
  let pipedFrom: string[] | null = null;
  const endWord = () => {
    if (inWord) words.push(quoted ? `\u0000${word}` : word);
    word = "";
    inWord = false;
    quoted = false;
  };
  const endCommand = (pipe: boolean) => {
    endWord();
    if (words.length) out.push({ words, pipedFrom });
    pipedFrom = pipe ? words : null;
    words = [];
  };
  for (let i = 0; i < command.length; i++) {
    const c = command[i]!;
    if (quote) {
      if (c === quote) quote = null;
      else if (c === "\\" && quote === '"' && i + 1 < command.length) word += command[++i];
      else word += c;
      continue;
    }
    if (c === "'" || c === '"') {
      quote = c;
      inWord = true;
      quoted = true;
    } else if (c === "\\" && i + 1 < command.length) {
      word += command[++i];
      inWord = true;
    } else if (/\s/.test(c)) {
      endWord();
    } else if (c === "|") {
      if (command[i + 1] === "|") {
        i++;
        endCommand(false);
      } else {
        endCommand(true);
      }
    } else if (c === ";" || c === "&" || c === "(" || c === ")" || c === "`") {
      endCommand(false);
    } else if (c === "$" && command[i + 1] === "(") {
      i++;
      endCommand(false);
    } else {
      word += c;
      inWord = true;
    }
  }
  endCommand(false);
  return out;
}

const unquoted = (w: string) => w.replace(/^\u0000/, "");
const WRAPPERS = new Set(["sudo", "doas", "env", "nohup", "command", "exec", "time", "nice", "ionice", "builtin", "xargs", "busybox"]);

/** The words after wrappers that run another program (sudo, env NAME=…, nice, xargs …). */
function programWords(words: string[]): string[] {
  let i = 0;
  while (i < words.length) {
    const w = unquoted(words[i]!);
    const name = w.slice(w.lastIndexOf("/") + 1);
    if (WRAPPERS.has(name)) {
      i++;
      // Their own options and env's assignments.
      while (i < words.length && (unquoted(words[i]!).startsWith("-") || /^[A-Za-z_][A-Za-z0-9_]*=/.test(unquoted(words[i]!)))) i++;
      continue;
    }
    if (/^[A-Za-z_][A-Za-z0-9_]*=/.test(w)) {
      i++;
      continue;
    }
    break;
  }
  return words.slice(i);
}

const baseOf = (w: string) => {
  const u = unquoted(w);
  return u.slice(u.lastIndexOf("/") + 1);
};

/** "root" for / and what a glob of it names, "home" for ~ and $HOME and their globs, else null. */
function dangerousTarget(word: string): "root" | "home" | null {
  const isQuoted = word.startsWith("\u0000");
  let w = unquoted(word).replace(/\/+/g, "/");
  // A glob of everything in the folder deletes the folder's contents: the same harm.
  if (!isQuoted) w = w.replace(/\/(\*|\.\*|\.\[!.\]\*|\{[^}]*\})$/, "/");
  w = w.replace(/\/\.?$/, "/");
  if (w === "/" || w === "/.") return "root";
  if (/^(~|\$HOME|\$\{HOME\})\/?$/.test(w)) return "home";
  return null;
}

/** Recursive deletes of / or the home folder, whatever the flags' spelling and order. */
function deletesRootOrHome(words: string[]): GuardResult | null {
  if (words.length === 0) return null;
  const program = baseOf(words[0]!);
  const args = words.slice(1);
  if (program === "rm") {
    let recursive = false;
    let endOfOptions = false;
    const targets: string[] = [];
    for (const a of args) {
      const u = unquoted(a);
      if (!endOfOptions && u === "--") {
        endOfOptions = true;
      } else if (!endOfOptions && u.startsWith("--")) {
        if (u === "--recursive") recursive = true;
      } else if (!endOfOptions && u.startsWith("-") && u.length > 1) {
        if (/[rR]/.test(u)) recursive = true;
      } else {
        targets.push(a);
      }
    }
    if (!recursive) return null;
    for (const t of targets) {
      const kind = dangerousTarget(t);
      if (kind === "root") return refuse(ROOT_REFUSAL);
      if (kind === "home") return refuse(HOME_REFUSAL);
    }
    return null;
  }
  if (program === "find") {
    const deletes = args.some((a) => ["-delete", "-exec", "-execdir", "-ok", "-okdir"].includes(unquoted(a)) && (unquoted(a) === "-delete" || args.some((b) => baseOf(b) === "rm")));
    if (!deletes) return null;
    for (let i = 0; i < args.length; i++) {
      const u = unquoted(args[i]!);
      if (u === "-H" || u === "-L" || u === "-P" || /^-O\d*$/.test(u)) continue;
      if (u === "-D") {
        i++;
        continue;
      }
      if (u.startsWith("-") || u === "!" || u === "(") break;
      const kind = dangerousTarget(args[i]!);
      if (kind === "root") return refuse(ROOT_REFUSAL);
      if (kind === "home") return refuse(HOME_REFUSAL);
    }
  }
  return null;
}

const SHELLS = /^(ba|z|k|d|fi|c|tc|yash|mk)?sh$/;
const DOWNLOADERS = new Set(["curl", "wget", "fetch", "aria2c", "http", "xh"]);

/** A download handed to a shell: through a pipe (sudo and friends included) or by substitution. */
function downloadIntoShell(c: string, commands: { words: string[]; pipedFrom: string[] | null }[]): boolean {
  for (const { words, pipedFrom } of commands) {
    const program = programWords(words);
    if (!program.length || !SHELLS.test(baseOf(program[0]!))) continue;
    if (pipedFrom && DOWNLOADERS.has(baseOf(programWords(pipedFrom)[0] ?? ""))) return true;
  }
  // sh -c "$(curl …)", bash <(wget …)
  return /\b(?:ba|z|k|d|fi|c)?sh\b[^\n]*(?:<\(|\$\(|`)\s*(?:sudo\s+)?(?:curl|wget)\b/.test(c);
}

export function checkCommand(command: unknown): GuardResult {
  const c = typeof command === "string" ? command.trim() : "";
  if (c === "") return refuse("Refused: empty command.");
  if (CONTROL.test(c)) return refuse("Refused: command contains control characters (including CR/LF). Commands must be single-line.");
  if (BIDI.test(c)) return refuse("Refused: command contains Unicode bidirectional override characters.");
  if (RM_ROOT.test(c)) return refuse(ROOT_REFUSAL);
  if (RM_HOME.test(c)) return refuse(HOME_REFUSAL);
  if (c.includes("--no-preserve-root")) return refuse("Refused: --no-preserve-root is not allowed.");
  // The same judged on the command's words, with its flags and globs in any spelling.
  const commands = simpleCommands(c);
  for (const { words } of commands) {
    const found = deletesRootOrHome(programWords(words));
    if (found) return found;
  }
  if (DD_DEVICE.test(c)) return refuse("Refused: dd to a block device is not allowed.");
  if (FORMAT.test(c) || DISKUTIL.test(c)) return refuse("Refused: disk-formatting commands are not allowed.");
  if (FORK_BOMB.test(c)) return refuse("Refused: fork-bomb pattern detected.");
  if (PIPE_TO_SHELL.test(c) || downloadIntoShell(c, commands)) return refuse(PIPE_REFUSAL);
  return { ok: true };
}

// ---- writes that always ask -----------------------------------------------------------------------

/** The tools the user may always allow (the preference keeps only these); everything else asks on every call. */
export { ALWAYS_ALLOW_TOOLS as ALWAYS_ALLOWABLE_TOOLS } from "../../lib/prefs/schema";

// Files that start programs, wherever they lie (a workspace may be the home folder itself, or
// hold a project whose own settings an agent or a task runner reads). A write to one asks even
// for an always-allowed tool.
const STARTING_NAMES = new Set([
  // shells and log-in sessions (.bash_aliases and .bash_completion are sourced by the usual
  // .bashrc and bash-completion; bash_completion under ~/.config by the latter too)
  ".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zshenv", ".zprofile", ".zlogin", ".zlogout",
  ".bash_aliases", ".bash_completion", "bash_completion", ".bash_functions",
  ".kshrc", ".mkshrc", ".cshrc", ".tcshrc", ".inputrc", ".pam_environment", ".xprofile", ".xsession", ".xsessionrc", ".xinitrc",
  ".xresources", ".envrc", ".direnvrc",
  // window managers' start-up files
  "autostart", "autostart.sh", ".jwmrc", "wayfire.ini", "weston.ini",
  // package tools that fetch and build what their configuration names
  "pip.conf", "pip.ini",
  // programs' own start-up and configuration that names commands
  ".gitconfig", ".gitmodules", ".vimrc", ".gvimrc", ".exrc", ".nvimrc", ".emacs", ".tmux.conf", ".screenrc", ".wgetrc", ".curlrc",
  ".npmrc", ".yarnrc", ".yarnrc.yml", ".pnpmfile.cjs", "usercustomize.py", "sitecustomize.py", ".pythonrc", ".pythonstartup",
  ".pre-commit-config.yaml", ".lefthook.yml", "lefthook.yml",
  // agents
  ".mcp.json", ".claude.json", "claude_desktop_config.json",
]);
// Folders, matched anywhere in the path.
const STARTING_FOLDERS = [
  "/.claude", "/.codex", "/.gemini", "/.cursor", "/.vscode", "/.idea", "/.devcontainer", "/.husky", "/.git", "/node_modules/.bin",
  "/.config/autostart", "/.config/autostart-scripts", "/.config/systemd", "/.config/environment.d", "/.config/fish", "/.config/nvim",
  "/.config/vim", "/.config/git", "/.config/direnv", "/.config/plasma-workspace", "/.local/share/applications",
  "/.local/share/systemd", "/.local/share/nvim", "/.emacs.d", "/.vim",
  // what shells source: drop-in folders, completions, frameworks and plugin managers
  "/.bashrc.d", "/.bash_completion.d", "/.local/share/bash-completion", "/.config/bash", "/.oh-my-zsh", "/.zsh", "/.zshrc.d",
  "/.config/zsh", "/.zinit", "/.local/share/zinit", "/.antigen", "/.zplug",
  // interpreters' start-up scripts (IPython's startup/*.py, Jupyter's configuration is Python)
  "/.ipython", "/.jupyter",
  // package tools: cargo reads .cargo/config.toml of every folder above it; pip its own configuration
  "/.cargo", "/.config/pip", "/.pip",
  // window managers and desktop sessions
  "/.config/openbox", "/.config/i3", "/.i3", "/.config/sway", "/.config/hypr", "/.config/awesome", "/.config/bspwm",
  "/.config/sxhkd", "/.config/herbstluftwm", "/.config/qtile", "/.config/labwc", "/.config/lxsession", "/.config/lxqt",
  "/.config/xfce4", "/.config/river", "/.config/niri", "/.config/xmonad", "/.xmonad", "/.fluxbox", "/.icewm",
  "/.config/icewm", "/.kde/autostart", "/.kde/share/autostart", "/.kde4/autostart",
  // folders on a usual PATH
  "/.local/bin", "/.npm-global/bin", "/go/bin", "/.deno/bin", "/.bun/bin", "/.volta/bin",
  "/usr/local/bin", "/usr/local/sbin", "/var/spool/cron", "/etc",
];
// Under the home folder only: ~/bin is on PATH in many setups.
const HOME_ONLY_FOLDERS = ["bin"];

const within = (path: string, folder: string) => path === folder || path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);

/** Whether a path names a file that starts programs (see the lists above); `home` may be null. */
export function startsPrograms(path: string, home: string | null): boolean {
  const target = withoutDotSegments(path);
  if (target === null) return true;
  const lower = target.toLowerCase();
  const name = baseName(lower);
  if (STARTING_NAMES.has(name) || /^crontab/.test(name)) return true;
  if (name.endsWith(".desktop") && lower.includes("/autostart/")) return true;
  if (STARTING_FOLDERS.some((f) => `${lower}/`.includes(`${f}/`))) return true;
  const homeDir = home ? withoutDotSegments(home) : null;
  if (homeDir && within(target, homeDir)) {
    const rel = target.slice(homeDir.length).replace(/^\/+/, "");
    if (HOME_ONLY_FOLDERS.some((f) => within(rel, f))) return true;
  }
  return false;
}

/**
 * Whether a write to this path must be asked for even when the tool is always allowed: it lies
 * outside the workspace root, or it is a file that starts programs (shell and desktop start-up
 * files, agents' settings, task files, hooks, PATH folders), wherever the workspace is. Unknown
 * root, unknown home or a relative path ask too. Refuses nothing.
 */
export function needsExplicitApproval(path: string, workspaceRoot: string | null, home: string | null): boolean {
  const target = withoutDotSegments(path);
  const root = workspaceRoot ? withoutDotSegments(workspaceRoot) : null;
  const homeDir = home ? withoutDotSegments(home) : null;
  if (target === null || root === null || homeDir === null) return true;
  if (!within(target, root)) return true;
  return startsPrograms(target, homeDir);
}
