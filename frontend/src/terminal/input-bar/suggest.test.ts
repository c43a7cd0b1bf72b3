import { describe, expect, it } from "vitest";
import { eachAnswer } from "../../lib/testing/cases";
import { chipsThatFit, clockText, systemLabel, tildePath } from "./chips";
import { CLOSED_LIST, ghostText, keptSuggestion, listAnswered, listDown, listUp } from "./suggest";

describe("the history suggestion", () => {
  eachAnswer("kept for %j", ([suggestion, text]: [string, string]) => keptSuggestion(suggestion, text), [
    [["git status", "git"], "git status"],
    [["git status", "git s"], "git status"],
    [["git status", "git status"], ""],
    [["git status", "gix"], ""],
    [["git status", ""], ""],
  ]);

  eachAnswer("drawn for %j", ([suggestion, text, from, to]: [string, string, number, number]) => ghostText(suggestion, text, { from, to }), [
    [["git status", "gi", 2, 2], "t status"],
    [["git status", "gi", 1, 1], ""],
    [["git status", "gi", 0, 2], ""],
    [["git status", "ls", 2, 2], ""],
  ]);
});

describe("the history list", () => {
  it("opens only with items; an open list may become empty", () => {
    expect(listAnswered(CLOSED_LIST, [])).toBe(CLOSED_LIST);
    const open = listAnswered(CLOSED_LIST, ["a", "b", "c"]);
    expect(open).toEqual({ open: true, items: ["a", "b", "c"], selected: 0 });
    expect(listAnswered({ ...open, selected: 2 }, [])).toEqual({ open: true, items: [], selected: 0 });
  });

  it("moves up to the first item and stays; down past the last closes", () => {
    const open = { open: true, items: ["a", "b"], selected: 0 };
    expect(listUp(open).selected).toBe(0);
    expect(listDown(open).selected).toBe(1);
    expect(listUp(listDown(open)).selected).toBe(0);
    expect(listDown(listDown(open))).toBe(CLOSED_LIST);
    expect(listDown({ open: true, items: [], selected: 0 })).toBe(CLOSED_LIST);
  });
});

describe("the chips", () => {
  eachAnswer("%j under the home folder", ([dir, home]: [string, string | null]) => tildePath(dir, home), [
    [["/home/u", "/home/u"], "~"],
    [["/home/u/src", "/home/u/"], "~/src"],
    [["/home/user2", "/home/u"], "/home/user2"],
    [["/home/u/src", null], "/home/u/src"],
    [["/etc", "/"], "/etc"],
    [["C:/Users/u/x", "C:/Users/u"], "~/x"],
  ]);

  eachAnswer("system %s", systemLabel, [
    ["macos", "macOS"],
    ["windows", "Windows"],
    ["linux", "Linux"],
    ["", null],
  ]);

  it("shows the time as HH:MM and drops chips as the row narrows", () => {
    expect(clockText(new Date(2024, 0, 1, 7, 5))).toBe("07:05");
    expect(chipsThatFit(300)).toEqual({ branch: false, shell: false, time: false });
    expect(chipsThatFit(361)).toEqual({ branch: true, shell: true, time: false });
    expect(chipsThatFit(421)).toEqual({ branch: true, shell: true, time: true });
  });
});
