import { type ClassValue, clsx } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins conditional class names; of two conflicting utility classes the last one wins. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/**
 * The text of a failed call: commands reject with a plain string; an object carrying a text
 * `message` (an Error, say) gives that; anything else gives the fallback.
 */
export function errorText(error: unknown, fallback = "Unknown error"): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return fallback;
}

/** Whether a path names a Markdown file (".md", ".markdown", ".mdx", any letter case). */
export function isMarkdownPath(path: string): boolean {
  return /\.(md|markdown|mdx)$/i.test(path);
}

/** The byte arrays one after another, in one array (the only one itself, uncopied). */
export function concatBytes(parts: Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0]!;
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/**
 * Hands the value `answer` settles to to `take` until the returned function is called (an effect's
 * clean-up), so a late answer does not land in a view that moved on; a failure goes to `failed`.
 */
export function whileLive<T>(answer: Promise<T>, take: (value: T) => void, failed?: (error: unknown) => void): () => void {
  let live = true;
  void answer.then((value) => {
    if (live) take(value);
  }, failed);
  return () => {
    live = false;
  };
}

/** A copy of the record without `key`. */
export function withoutKey<T>(map: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const next = { ...map };
  delete next[key];
  return next;
}

/** A copy of the set without `item`. */
export function withoutItem<T>(set: ReadonlySet<T>, item: T): Set<T> {
  const next = new Set(set);
  next.delete(item);
  return next;
}

/** The files a file input was given; the input is emptied so that picking the same file again counts. */
export function takePickedFiles(input: HTMLInputElement): File[] {
  const files = [...(input.files ?? [])];
  input.value = "";
  return files;
}
