import { describe, expect, it } from "vitest";
import { eachAnswer } from "../../lib/testing/cases";
import { isWithin, resolveSearchRoot, resolveToolPath } from "./paths";

describe("resolveToolPath", () => {
  const at = (path: string, cwd: string | null = "/w/p", home: string | null = "/home/u") => {
    const r = resolveToolPath(path, cwd, home);
    return "path" in r ? r.path : r.error;
  };
  eachAnswer("%j → %j", (p: string) => at(p), [
    ["/etc/hosts", "/etc/hosts"],
    ["src/a.ts", "/w/p/src/a.ts"],
    // "~" is the home folder, never a folder of the workspace.
    ["~", "/home/u"],
    ["~/", "/home/u"],
    ["~/.bashrc", "/home/u/.bashrc"],
    ["~//.ssh/id_rsa", "/home/u/.ssh/id_rsa"],
    ["~root/.bashrc", 'cannot resolve "~root/.bashrc": only ~ (your own home folder) is understood. Pass an absolute path.'],
    ["./~/x", "/w/p/./~/x"],
  ]);

  it("needs the home folder for ~ and the cwd for a relative path", () => {
    expect(at("~/x", "/w", null)).toBe('cannot resolve "~/x": the home folder is unknown. Pass an absolute path.');
    expect(at("x", null)).toBe('cannot resolve relative path "x": no active terminal cwd. Pass an absolute path.');
    expect(at("~/x", "/w", "/home/u/")).toBe("/home/u/x");
  });

  it("resolves a search root the same way", () => {
    expect(resolveSearchRoot("~/notes", "/w", "/w/p", "/home/u")).toEqual({ root: "/home/u/notes" });
    expect(resolveSearchRoot(undefined, "/w", "/w/p", "/home/u")).toEqual({ root: "/w" });
  });
});

describe("isWithin", () => {
  eachAnswer("%j", ([path, folder]: [string, string]) => isWithin(path, folder), [
    [["/w/p/a", "/w/p"], true],
    [["/w/p", "/w/p/"], true],
    [["/w/px/a", "/w/p"], false],
    [["/home/u/.ssh", "/w/p"], false],
  ]);
});
