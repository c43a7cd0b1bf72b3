import { describe, expect, it } from "vitest";
import { checklistLook, decideChecklist, stepsDone } from "./checklist";

describe("steps done", () => {
  it.each([
    [{ claudeSignedIn: false, sessionTitles: [], upstream: null }, [false, false, false]],
    [{ claudeSignedIn: true, sessionTitles: ["New chat"], upstream: null }, [true, false, false]],
    [{ claudeSignedIn: false, sessionTitles: ["New chat", "Fix the build"], upstream: "origin/main" }, [false, true, true]],
    [{ claudeSignedIn: false, sessionTitles: [], upstream: "" }, [false, false, false]],
  ])("%o → %o", (sources, done) => {
    expect(stepsDone(sources)).toEqual(done);
  });
});

describe("decideChecklist", () => {
  it.each([
    // Not ready yet (preferences loading, sources unanswered, settling): nothing happens.
    [{ ready: false, seen: false, dismissed: false, done: 0 }, { markSeen: false, markDismissed: false, shown: false }],
    [{ ready: false, seen: false, dismissed: false, done: 3 }, { markSeen: false, markDismissed: false, shown: false }],
    // First start with nothing done: shown and seen.
    [{ ready: true, seen: false, dismissed: false, done: 0 }, { markSeen: true, markDismissed: false, shown: true }],
    [{ ready: true, seen: true, dismissed: false, done: 0 }, { markSeen: false, markDismissed: false, shown: true }],
    // A step done after it was seen: still shown, with progress.
    [{ ready: true, seen: true, dismissed: false, done: 1 }, { markSeen: false, markDismissed: false, shown: true }],
    [{ ready: true, seen: true, dismissed: false, done: 2 }, { markSeen: false, markDismissed: false, shown: true }],
    // A step done before it was ever shown: gone for good, never shown.
    [{ ready: true, seen: false, dismissed: false, done: 1 }, { markSeen: false, markDismissed: true, shown: false }],
    // Every step done: gone for good.
    [{ ready: true, seen: true, dismissed: false, done: 3 }, { markSeen: false, markDismissed: true, shown: false }],
    // Dismissed: nothing more, whatever is done.
    [{ ready: true, seen: false, dismissed: true, done: 0 }, { markSeen: false, markDismissed: false, shown: false }],
    [{ ready: true, seen: true, dismissed: true, done: 1 }, { markSeen: false, markDismissed: false, shown: false }],
  ])("%o → %o", (input, decision) => {
    expect(decideChecklist(input)).toEqual(decision);
  });
});

describe("checklistLook", () => {
  it.each([
    [false, 0, false, "hidden"],
    [true, 0, false, "modal"],
    [true, 0, true, "pill"],
    [true, 1, false, "pill"],
    [true, 2, true, "pill"],
  ] as const)("shown %s, %i done, skipped %s → %s", (shown, done, skipped, look) => {
    expect(checklistLook(shown, done, skipped)).toBe(look);
  });
});
