import { describe, expect, it } from "vitest";
import type { ChatSession } from "../chat-store";
import { groupOf, groupSessions } from "./sessions-view";

// Local times, so the groups follow the machine's midnight as the menu does.
const at = (day: number, hour: number, minute = 0) => new Date(2025, 4, day, hour, minute).getTime();
const NOW = at(15, 10); // Thursday 15 May, 10:00

const session = (id: string, title: string, updatedAt: number): ChatSession => ({ id, title, createdAt: updatedAt, updatedAt });

describe("session groups", () => {
  it.each([
    [at(15, 0), "today"],
    [at(15, 9, 59), "today"],
    [at(14, 23, 59), "yesterday"],
    // Titled yesterday evening and used today: only titling and renaming move updatedAt.
    [at(14, 21), "yesterday"],
    [at(14, 0), "yesterday"],
    [at(13, 23), "thisWeek"],
    [at(9, 0), "thisWeek"],
    [at(8, 23, 59), "older"],
  ] as const)("%d falls under %s", (time, group) => {
    expect(groupOf(time, NOW)).toBe(group);
  });

  it("sorts newest first, filters by title without case and drops empty groups", () => {
    const list = [
      session("a", "Fix the build", at(10, 8)),
      session("b", "New chat", at(15, 9)),
      session("c", "BUILD cache", at(15, 8)),
      session("d", "Deploy", at(1, 8)),
      session("e", "", at(14, 20)),
    ];
    const ids = (query: string) => groupSessions(list, query, NOW).map((g) => [g.group, g.sessions.map((s) => s.id)]);
    expect(ids("")).toEqual([
      ["today", ["b", "c"]],
      ["yesterday", ["e"]],
      ["thisWeek", ["a"]],
      ["older", ["d"]],
    ]);
    expect(ids("Build")).toEqual([
      ["today", ["c"]],
      ["thisWeek", ["a"]],
    ]);
    // An untitled session is found as "New chat".
    expect(ids("new")).toEqual([
      ["today", ["b"]],
      ["yesterday", ["e"]],
    ]);
    expect(ids("nothing")).toEqual([]);
  });
});
