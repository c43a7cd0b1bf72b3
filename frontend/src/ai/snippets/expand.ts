// Replaces "#handle" words in a prompt by snippet blocks.
import type { Snippet } from "./types";

export interface ExpandedSnippets {
  body: string;
  blocks: string[];
  /** The handle of each block, in the same order. */
  handles: string[];
}

export function snippetBlock(handle: string, content: string): string {
  return `<snippet name="${handle}">\n${content}\n</snippet>`;
}

// A '#' at the start or after white space, a letter or digit, then letters, digits and '-',
// up to a word boundary. The white space before it is captured so that it stays.
const HANDLE_WORD = /(^|\s)#([a-z0-9][a-z0-9-]*)\b/gi;

export function expandSnippets(text: string, snippets: readonly Snippet[]): ExpandedSnippets {
  const byHandle = new Map<string, Snippet>();
  for (const snippet of snippets) if (!byHandle.has(snippet.handle)) byHandle.set(snippet.handle, snippet);
  const used: Snippet[] = [];
  const replaced = text.replace(HANDLE_WORD, (whole, before: string, handle: string) => {
    const snippet = byHandle.get(handle.toLowerCase());
    if (!snippet) return whole;
    if (!used.includes(snippet)) used.push(snippet);
    return before;
  });
  return {
    body: replaced.replace(/[ \t]+\n/g, "\n").trim(),
    blocks: used.map((s) => snippetBlock(s.handle, s.content)),
    handles: used.map((s) => s.handle),
  };
}
