import { describe, expect, it } from "vitest";
import { askPrompt, formatDuration, headerMetas, tailForAsk, withTilde } from "./format";

describe("block header text", () => {
  it.each([
    [42.4, "(0.042s)"],
    [0, "(0.000s)"],
    [99_999, "(99.999s)"],
    [123_600, "(124s)"],
    [-5, ""],
  ])("a duration of %d ms reads %j", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    ["/home/me", "/home/me/", "~"],
    ["/home/me/src", "/home/me", "~/src"],
    ["/home/meadow", "/home/me", "/home/meadow"],
    ["/tmp", null, "/tmp"],
  ])("%s with home %j reads %s", (dir, home, text) => {
    expect(withTilde(dir, home)).toBe(text);
  });

  it("shows directory and branch only where they change", () => {
    expect(
      headerMetas([
        { cwd: "/a", branch: "main" },
        { cwd: "/a", branch: "main" },
        { cwd: "/a", branch: "dev" },
        { cwd: "/b", branch: "dev" },
        { cwd: "", branch: null },
      ]),
    ).toEqual([
      { cwd: "/a", branch: "main" },
      { cwd: null, branch: null },
      { cwd: null, branch: "dev" },
      { cwd: "/b", branch: "dev" },
      { cwd: null, branch: null },
    ]);
  });
});

describe("asking about a failed block", () => {
  it("keeps the last 30 lines, then the last 2000 characters", () => {
    const lines = Array.from({ length: 40 }, (_, i) => `line ${i + 1}`);
    expect(tailForAsk(lines.join("\n")).split("\n")).toEqual(lines.slice(10));
    const long = "x".repeat(2500);
    expect(tailForAsk(`a\n${long}`)).toBe("x".repeat(2000));
  });

  it("frames the command, its output and its code", () => {
    expect(askPrompt("Explain.", "ls nope", "ls: nope: missing", 2)).toBe("Explain.\n\n```\n$ ls nope\nls: nope: missing\n(exit 2)\n```");
    expect(askPrompt("Explain.", "false", "", 1)).toBe("Explain.\n\n```\n$ false\n(exit 1)\n```");
    // Terminal text for a model: its secrets are taken out.
    const bearer = "Ab_9-Cd8Ef7Gh6Ij5Kl4Mn3Op2Qr1St0Ab_9-Cd8";
    expect(askPrompt("Explain.", `curl -H 'Authorization: Bearer ${bearer}' x`, "DB_PASSWORD=hunter2 refused", 7)).toBe(
      "Explain.\n\n```\n$ curl -H 'Authorization: Bearer <REDACTED:bearer>' x\nDB_PASSWORD=<REDACTED> refused\n(exit 7)\n```",
    );
  });
});
