import { describe, expect, it } from "vitest";
import { activeQuery, badgeColor, BADGE_COLORS, initials, matchesQuery, shortDate } from "./format";
import { commitWebUrl, parseRemoteWebUrl, remoteWebLabel } from "./remote-web-url";
import { eachAnswer } from "../../lib/testing/cases";

describe("remote web links", () => {
  it.each([
    "git@github.com:tavro/app.git",
    "ssh://git@github.com/tavro/app.git",
    "ssh://git@github.com:22/tavro/app",
    "https://github.com/tavro/app.git",
    "HTTPS://www.GitHub.com/tavro/app.GIT",
    "https://user@github.com/tavro/app/tree/main",
  ])("%s is the GitHub repository tavro/app", (url) => {
    expect(parseRemoteWebUrl(url)).toMatchObject({ host: "github", owner: "tavro", repo: "app" });
    expect(parseRemoteWebUrl(url)?.baseUrl).toMatch(/^https:\/\/(www\.)?github\.com\/tavro\/app$/);
  });

  it.each([null, "", "  ", "git@example.com:o/r.git", "https://github.com/only-owner", "/srv/git/repo.git", "not a url"])(
    "%j gives no link",
    (url) => {
      expect(parseRemoteWebUrl(url)).toBeNull();
    },
  );

  it.each([
    ["git@github.com:o/r.git", "https://github.com/o/r/commit/abc", "View on GitHub"],
    ["https://gitlab.com/o/r", "https://gitlab.com/o/r/-/commit/abc", "View on GitLab"],
    ["git@bitbucket.org:o/r.git", "https://bitbucket.org/o/r/commits/abc", "View on Bitbucket"],
  ])("links a commit of %s", (url, link, label) => {
    const remote = parseRemoteWebUrl(url);
    if (!remote) throw new Error("no remote");
    expect(commitWebUrl(remote, "abc")).toBe(link);
    expect(remoteWebLabel(remote)).toBe(label);
  });
});

describe("history texts", () => {
  eachAnswer("initials of %j are %s", initials, [
    ["", "?"],
    ["  ", "?"],
    ["ada", "A"],
    ["Ada Lovelace", "AL"],
    ["grace brewster murray hopper", "GH"],
  ]);

  it("colours a badge by e-mail, else by name, from the eight badge colours", () => {
    expect(BADGE_COLORS).toContain(badgeColor("ada@example.com", "Ada"));
    expect(badgeColor("ada@example.com", "Ada")).toBe(badgeColor("ada@example.com", "Someone else"));
    expect(badgeColor("", "Ada")).toBe(badgeColor("Ada", "x"));
    // "a" hashes to 97: 97 % 8 = 1.
    expect(badgeColor("a", "")).toBe(BADGE_COLORS[1]);
  });

  it("writes this year's dates with the time and other years with the year", () => {
    const now = new Date(2025, 5, 15);
    expect(shortDate(new Date(2025, 2, 4, 14, 5).getTime() / 1000, now)).toBe("Mar 04  14:05");
    expect(shortDate(new Date(2023, 10, 9, 8, 0).getTime() / 1000, now)).toBe("Nov 09 2023");
  });

  it("searches from two characters in subject, author, e-mail and short hash", () => {
    const c = {
      sha: "abcdef1234",
      shortSha: "abcdef1",
      author: "Ada",
      authorEmail: "ada@example.com",
      timestampSecs: 0,
      parents: [],
      subject: "Fix the Parser",
      filesChanged: 1,
      insertions: 1,
      deletions: 0,
    };
    expect(activeQuery(" p ")).toBeNull();
    expect(activeQuery(" pa ")).toBe("pa");
    for (const q of ["parser", "ADA", "example", "cdef"]) expect(matchesQuery(c, q), q).toBe(true);
    expect(matchesQuery(c, "CDEF")).toBe(true);
    expect(matchesQuery(c, "zz")).toBe(false);
  });
});
