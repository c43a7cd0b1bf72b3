// Answers already had for the same surroundings, per view; the least recently used go first.

export const CACHE_SIZE = 32;

/** The surroundings an answer belongs to: the language, the near prefix and the near suffix. */
export function cacheKey(language: string | null, prefix: string, suffix: string): string {
  return `${language ?? ""}${prefix.slice(-512)} ${suffix.slice(0, 128)}`;
}

export class CompletionCache {
  // A Map iterates in insertion order: the first entry is the least recently used.
  private readonly entries = new Map<string, string>();

  constructor(private readonly size = CACHE_SIZE) {}

  get(key: string): string | undefined {
    const value = this.entries.get(key);
    if (value === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, value);
    return value;
  }

  set(key: string, value: string): void {
    this.entries.delete(key);
    if (this.entries.size >= this.size) {
      const oldest = this.entries.keys().next().value;
      if (oldest !== undefined) this.entries.delete(oldest);
    }
    this.entries.set(key, value);
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }
}
