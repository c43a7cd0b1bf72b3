// The status bar's language-server offer: what it says for a file, and when it shows.
import { describe, expect, it } from "vitest";
import { presetForLanguage } from "./presets";
import { type LspStatusInputs, lspPillShows, lspStatusOf } from "./status";

const clangd = presetForLanguage("cpp", [])!;
const base: LspStatusInputs = { preset: clangd, local: true, activation: undefined, root: "/p", detected: "/usr/bin/clangd", session: undefined, failed: undefined };

describe("the language-server offer", () => {
  it.each<[string, Partial<LspStatusInputs>, string]>([
    ["an installed, undecided server is offered", {}, "enable"],
    ["a file outside any project is offered too (rooted at its folder)", { root: "/tmp/loose" }, "enable"],
    ["nothing where no server could run (the home folder)", { root: null }, "nothing"],
    ["nothing until the root is known", { root: undefined }, "nothing"],
    ["nothing until detection answers", { detected: undefined }, "nothing"],
    ["a missing server: the install prompt", { detected: null }, "install"],
    ["a dismissed offer stays dismissed", { activation: "dismissed" }, "nothing"],
    ["dismissed wins over a failure", { activation: "dismissed", failed: "boom" }, "nothing"],
    ["no preset serves the file", { preset: null }, "nothing"],
    ["a WSL workspace", { local: false }, "nothing"],
    ["enabled and starting", { activation: "enabled", session: { status: "starting" } }, "active"],
    ["enabled and running, over a stale failure", { activation: "enabled", session: { status: "running" }, failed: "old" }, "active"],
    ["enabled, stopped for good", { activation: "enabled", failed: "killed" }, "error"],
    ["enabled, nothing live yet", { activation: "enabled" }, "nothing"],
  ])("%s", (_name, change, kind) => {
    expect(lspStatusOf({ ...base, ...change }).kind).toBe(kind);
  });

  it("offers installed servers and shows running ones whatever the prompts setting; install prompts only with it", () => {
    const of = (change: Partial<LspStatusInputs>) => lspStatusOf({ ...base, ...change });
    const cases: Array<[Partial<LspStatusInputs>, boolean, boolean]> = [
      [{}, true, true],
      [{ activation: "enabled", session: { status: "running" } }, true, true],
      [{ activation: "enabled", failed: "killed" }, true, true],
      [{ detected: null }, false, true],
      [{ activation: "dismissed" }, false, false],
    ];
    for (const [change, off, on] of cases) {
      expect([lspPillShows(of(change), false), lspPillShows(of(change), true)], JSON.stringify(change)).toEqual([off, on]);
    }
  });
});
