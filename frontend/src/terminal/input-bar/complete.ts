// What the input bar offers on Tab or while typing: command names at a command position, entries
// of a folder for a path, otherwise the words already in the editor. Pure, so the editor's
// completion source only gathers its inputs.

/** Used only while no command names came from the history. */
export const BUILTIN_COMMANDS: readonly string[] = (
  "cd ls pwd echo printf cat grep rg find fd awk sed sort uniq wc head tail less tee xargs cut tr diff touch " +
  "mkdir rmdir rm cp mv ln chmod chown stat du df ps top htop kill jobs nohup env which man history clear exit " +
  "ssh scp rsync curl wget ping tar gzip zip unzip make cmake gcc clang git gh node npm npx pnpm yarn bun deno " +
  "python python3 pip pip3 cargo rustc rustup go docker kubectl helm terraform brew apt systemctl code vim nvim nano open"
).split(" ");

export const SHELL_KEYWORDS: readonly string[] = (
  "if then else elif fi for while do done case esac in function select until return break continue export " +
  "unset alias unalias source set local read"
).split(" ");

export const COMMAND_LIMIT = 50;
export const PATH_LIMIT = 200;
export const WORD_LIMIT = 50;

/** The characters a completed word is made of. */
const WORD_CHAR = /[A-Za-z0-9_./+-]/;

/**
 * The run of word characters that ends at `pos` in `line`: its start and text. A "~" right in
 * front belongs to it, so that "~/d" reads as a home path, not as "/d" under the root.
 */
export function wordBefore(line: string, pos: number): { from: number; word: string } {
  let from = pos;
  while (from > 0 && WORD_CHAR.test(line[from - 1]!)) from--;
  if (from > 0 && line[from - 1] === "~") from--;
  return { from, word: line.slice(from, pos) };
}

/** Whether a word after `before` (the editor text up to the word) stands where a command goes. */
export function atCommandPosition(before: string): boolean {
  const rest = before.replace(/[ \t]+$/, "");
  return rest === "" || /[\n;&|(){}]$/.test(rest);
}

export type OptionKind = "command" | "keyword" | "folder" | "file" | "word";

export interface ShellOption {
  label: string;
  kind: OptionKind;
}

/** Command names starting with the word (case-sensitive), then the shell keywords that do. */
export function commandOptions(word: string, loaded: readonly string[]): ShellOption[] {
  const names = loaded.length > 0 ? loaded : BUILTIN_COMMANDS;
  const out: ShellOption[] = [];
  for (const name of names) {
    if (out.length >= COMMAND_LIMIT) break;
    if (name.startsWith(word)) out.push({ label: name, kind: "command" });
  }
  for (const keyword of SHELL_KEYWORDS) if (keyword.startsWith(word)) out.push({ label: keyword, kind: "keyword" });
  return out;
}

function trimSlash(path: string): string {
  return path.endsWith("/") ? path.slice(0, -1) : path;
}

/**
 * The folder to list for a path word and the part of its last component typed so far; null
 * when the word offers no path ("~" is the shell's to expand, not ours).
 */
export function pathTarget(word: string, cwd: string): { dir: string; base: string } | null {
  const cut = word.lastIndexOf("/");
  const dirPart = word.slice(0, cut + 1);
  const base = word.slice(cut + 1);
  if (dirPart.startsWith("~")) return null;
  if (dirPart.startsWith("/")) return { dir: dirPart, base };
  if (dirPart === "") return { dir: cwd, base };
  return { dir: `${trimSlash(cwd)}/${trimSlash(dirPart)}`, base };
}

export interface ListedEntry {
  name: string;
  kind: string;
}

/** Entries whose name starts with the base (ignoring case): folders first, with "/", then files. */
export function pathOptions(entries: readonly ListedEntry[], base: string): ShellOption[] {
  const lower = base.toLowerCase();
  const matching = entries.filter((e) => e.name.toLowerCase().startsWith(lower));
  const folders = matching.filter((e) => e.kind === "dir").map((e): ShellOption => ({ label: `${e.name}/`, kind: "folder" }));
  const files = matching.filter((e) => e.kind !== "dir").map((e): ShellOption => ({ label: e.name, kind: "file" }));
  return [...folders, ...files].slice(0, PATH_LIMIT);
}

/** Distinct words of the text (two characters at least) that extend the word being completed. */
export function wordOptions(text: string, word: string): ShellOption[] {
  const seen = new Set<string>();
  for (const match of text.matchAll(/(?<![A-Za-z0-9_./+-])[A-Za-z_][A-Za-z0-9_./-]+/g)) {
    const found = match[0];
    if (found === word || !found.startsWith(word) || seen.has(found)) continue;
    seen.add(found);
    if (seen.size >= WORD_LIMIT) break;
  }
  return [...seen].map((label) => ({ label, kind: "word" }));
}

/** The first word of a command, to remember as a command name; null when there is none. */
export function firstWord(text: string): string | null {
  return text.trim().split(/\s+/)[0] || null;
}

/** The command names with a submitted command's first word in front, unless already there. */
export function rememberCommand(names: readonly string[], text: string): readonly string[] {
  const word = firstWord(text);
  return word === null || names.includes(word) ? names : [word, ...names];
}
