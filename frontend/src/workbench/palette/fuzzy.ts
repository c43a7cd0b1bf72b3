// The palette's fuzzy score of a query against a text. Each query character is matched at the
// first equal character (case ignored) after the previous match; word starts, camel-case humps,
// adjacency and matching case score; a gap after an earlier match costs up to 3.

const SEPARATORS = new Set([" ", "-", "_", "/", "."]);

function isUpper(c: string | undefined): boolean {
  return c !== undefined && c >= "A" && c <= "Z";
}

/** The score, or null when not every query character is found in order. An empty query scores 0. */
export function fuzzyScore(query: string, text: string): number | null {
  if (query === "") return 0;
  if (query.length > text.length) return null;
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  let score = 0;
  let prev = -1;
  for (let i = 0; i < q.length; i++) {
    const at = t.indexOf(q[i] as string, prev + 1);
    if (at < 0) return null;
    score += 1;
    const before = at > 0 ? text[at - 1] : undefined;
    if (at === 0 || SEPARATORS.has(before as string)) score += 10;
    else if (isUpper(text[at]) && !isUpper(before)) score += 7;
    if (at === prev + 1) score += 8;
    else if (prev >= 0) score -= Math.min(3, at - prev - 1);
    if (text[at] === query[i]) score += 1;
    prev = at;
  }
  return score;
}

/** The best score of a query among several texts, or null when none matches. */
export function bestScore(query: string, texts: readonly string[]): number | null {
  let best: number | null = null;
  for (const text of texts) {
    const s = fuzzyScore(query, text);
    if (s !== null && (best === null || s > best)) best = s;
  }
  return best;
}
