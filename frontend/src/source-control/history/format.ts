// Texts and colours of the history table: author initials and badge colours, dates, matching.
import type { GitCommitSummary } from "../../lib/git-types";

export const BADGE_COLORS = ["#7aa2f7", "#bb9af7", "#9ece6a", "#e0af68", "#f7768e", "#73daca", "#ff9e64", "#b4f9f8"] as const;

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter((w) => w !== "");
  const first = words[0];
  if (first === undefined) return "?";
  const last = words[words.length - 1] ?? first;
  const letter = (w: string) => Array.from(w)[0] ?? "";
  return (words.length === 1 ? letter(first) : letter(first) + letter(last)).toUpperCase();
}

/** A colour per author: a 32-bit hash of the e-mail (else the name), h = h * 31 + code. */
export function badgeColor(email: string, author: string): string {
  const text = email !== "" ? email : author;
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return BADGE_COLORS[Math.abs(h) % BADGE_COLORS.length] ?? BADGE_COLORS[0];
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const two = (n: number) => String(n).padStart(2, "0");

/** "Mar 04  14:05" in the current year, else "Mar 04 2023" (local time). */
export function shortDate(timestampSecs: number, now: Date = new Date()): string {
  const d = new Date(timestampSecs * 1000);
  const month = MONTHS[d.getMonth()] ?? "";
  if (d.getFullYear() === now.getFullYear()) return `${month} ${two(d.getDate())}  ${two(d.getHours())}:${two(d.getMinutes())}`;
  return `${month} ${two(d.getDate())} ${d.getFullYear()}`;
}

/** The date of the popover, in the system's locale. */
export function longDate(timestampSecs: number): string {
  return new Date(timestampSecs * 1000).toLocaleString(undefined, {
    year: "numeric",
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

/** The search is active from two characters. */
export function activeQuery(query: string): string | null {
  const q = query.trim();
  return q.length >= 2 ? q : null;
}

export function matchesQuery(commit: GitCommitSummary, query: string): boolean {
  const q = query.toLowerCase();
  return (
    commit.subject.toLowerCase().includes(q) ||
    commit.author.toLowerCase().includes(q) ||
    commit.authorEmail.toLowerCase().includes(q) ||
    commit.shortSha.includes(q)
  );
}

/** The first match of the query in a text, without regard to case, as [start, end). */
export function matchRange(text: string, query: string | null): [number, number] | null {
  if (!query) return null;
  const at = text.toLowerCase().indexOf(query.toLowerCase());
  return at < 0 ? null : [at, at + query.length];
}
