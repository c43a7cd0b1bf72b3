// The session menu's list: sorted, filtered by the search text and grouped by day.
import { type ChatSession, NEW_CHAT_TITLE } from "../chat-store";

export type SessionGroup = "today" | "yesterday" | "thisWeek" | "older";

export const GROUP_ORDER: readonly SessionGroup[] = ["today", "yesterday", "thisWeek", "older"];

const DAY_MS = 24 * 60 * 60 * 1000;

/** The title a session shows; an untitled one shows `untitled` (the translated "New chat"). */
export const sessionTitle = (session: Pick<ChatSession, "title">, untitled = NEW_CHAT_TITLE): string =>
  !session.title || session.title === NEW_CHAT_TITLE ? untitled : session.title;

/** Which group a time falls in, counted from the last local midnight before `now`. */
export function groupOf(time: number, now: number): SessionGroup {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const today = midnight.getTime();
  if (time >= today) return "today";
  if (time >= today - DAY_MS) return "yesterday";
  if (time >= today - 6 * DAY_MS) return "thisWeek";
  return "older";
}

/** The sessions whose title holds the query, newest first, in the groups that have any. */
export function groupSessions(
  sessions: readonly ChatSession[],
  query: string,
  now: number,
  untitled = NEW_CHAT_TITLE,
): { group: SessionGroup; sessions: ChatSession[] }[] {
  const q = query.trim().toLowerCase();
  const shown = sessions
    .filter((s) => sessionTitle(s, untitled).toLowerCase().includes(q))
    .sort((a, b) => b.updatedAt - a.updatedAt);
  return GROUP_ORDER.map((group) => ({ group, sessions: shown.filter((s) => groupOf(s.updatedAt, now) === group) })).filter(
    (g) => g.sessions.length > 0,
  );
}
