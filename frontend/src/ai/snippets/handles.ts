// Snippet handles: the word written after "#" in a prompt.

/** What the handle field turns its text into on every change. */
export function normalizeHandle(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9-]/g, "")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "");
}

export function isValidHandle(text: string): boolean {
  return /^[a-z0-9][a-z0-9-]*$/.test(text);
}
