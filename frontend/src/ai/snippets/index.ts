// Snippets: reusable instructions dropped into a prompt with "#handle".
export { expandSnippets, snippetBlock, type ExpandedSnippets } from "./expand";
export { loadOnceThenFollow } from "./follow";
export { isValidHandle, normalizeHandle } from "./handles";
export { DESIGN_PRESET, SNIPPET_PRESETS } from "./preset";
export { loadSnippets, newSnippetId, SNIPPETS_CHANGED_EVENT, SNIPPETS_FILE, useSnippetsStore, writeSnippets, type SnippetsState } from "./store";
export type { Snippet } from "./types";
