// What the text around the caret asks for: an item popover ("#" or "/") or a mention ("@"), and
// the edits that picking from them makes.
import type { Snippet } from "../snippets";
import { SLASH_COMMANDS } from "./commands";
import type { SkillRef, SlashCommand } from "./types";

export interface ItemTrigger {
  sign: "#" | "/";
  /** Index of the sign. */
  start: number;
  /** The text between the sign and the caret, lower-cased. */
  query: string;
}

export interface MentionTrigger {
  /** Index of the "@". */
  start: number;
  /** The text between the "@" and the caret, as typed. */
  query: string;
}

const standsAlone = (text: string, at: number) => at === 0 || /\s/.test(text[at - 1]!);

export function itemTrigger(text: string, caret: number): ItemTrigger | null {
  let i = caret - 1;
  while (i >= 0 && /[\p{L}\p{N}-]/u.test(text[i]!)) i--;
  if (i < 0) return null;
  const sign = text[i];
  if ((sign !== "#" && sign !== "/") || !standsAlone(text, i)) return null;
  return { sign, start: i, query: text.slice(i + 1, caret).toLowerCase() };
}

export function mentionTrigger(text: string, caret: number): MentionTrigger | null {
  let i = caret - 1;
  while (i >= 0 && !/\s/.test(text[i]!)) i--;
  const start = i + 1;
  if (text[start] !== "@" || start >= caret) return null;
  return { start, query: text.slice(start + 1, caret) };
}

export type PopoverItem =
  | { kind: "command"; command: SlashCommand }
  | { kind: "skill"; skill: SkillRef }
  | { kind: "snippet"; snippet: Snippet };

/** "/" lists commands then skills; "#" lists commands then snippets. An empty query lists all. */
export function popoverItems(trigger: ItemTrigger, skills: readonly SkillRef[], snippets: readonly Snippet[]): PopoverItem[] {
  const q = trigger.query;
  const has = (text: string) => text.toLowerCase().includes(q);
  const items: PopoverItem[] = SLASH_COMMANDS.filter((c) => c.name.includes(q) || has(c.label)).map((command) => ({ kind: "command", command }));
  if (trigger.sign === "/") {
    for (const skill of skills) if (has(skill.name) || has(skill.description)) items.push({ kind: "skill", skill });
  } else {
    for (const snippet of snippets)
      if (snippet.handle.includes(q) || has(snippet.name) || has(snippet.description)) items.push({ kind: "snippet", snippet });
  }
  return items;
}

export const MENTION_LIMIT = 30;

/** The first 30 paths that contain the query, ignoring case (the first 30 for an empty one). */
export function mentionFiles(files: readonly string[], query: string): string[] {
  const q = query.toLowerCase();
  const out: string[] = [];
  for (const f of files) {
    if (out.length >= MENTION_LIMIT) break;
    if (!q || f.toLowerCase().includes(q)) out.push(f);
  }
  return out;
}

/** The "Terminal" option heads the mention list while the query could still spell it. */
export const offersTerminal = (query: string) => "terminal".startsWith(query.toLowerCase());

export interface Edit {
  text: string;
  caret: number;
}

/** A snippet replaces the trigger by "#handle", with a blank after unless white space follows. */
export function insertSnippetHandle(text: string, start: number, caret: number, handle: string): Edit {
  const after = text.slice(caret);
  const inserted = `#${handle}${/^\s/.test(after) ? "" : " "}`;
  return { text: text.slice(0, start) + inserted + after, caret: start + inserted.length };
}

/** A skill or command: the trigger goes, with the white space after it. */
export function removeTrigger(text: string, start: number, caret: number): Edit {
  const after = text.slice(caret).replace(/^\s+/, "");
  return { text: text.slice(0, start) + after, caret: start };
}

/** A mention: the "@" text goes. */
export function removeMention(text: string, start: number, caret: number): Edit {
  return { text: text.slice(0, start) + text.slice(caret), caret: start };
}

/** Removing a snippet chip also deletes the first "#handle" word, with one blank after it. */
export function removeHandleWord(text: string, handle: string): string {
  const escaped = handle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return text.replace(new RegExp(`(^|\\s)#${escaped}(?![\\p{L}\\p{N}-]) ?`, "u"), "$1");
}

/** The path attached for a picked file: the root, "/" unless it ends with one, the relative path. */
export function joinRoot(root: string, rel: string): string {
  return root.endsWith("/") ? root + rel : `${root}/${rel}`;
}
