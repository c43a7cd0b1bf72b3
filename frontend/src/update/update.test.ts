import { describe, expect, it, vi } from "vitest";
import { installCommand } from "./install-commands";
import { CHECK_INTERVAL_MS, LAST_CHECK_KEY, NO_UPDATE_SOURCE, type UpdaterDeps, type UpdateStatus, Updater } from "./updater";
import { isNewerVersion, parseVersion } from "./version";

describe("isNewerVersion", () => {
  it.each<[string, string, boolean]>([
    ["0.9.1", "0.9.0", true],
    ["0.10.0", "0.9.9", true],
    ["v1.0.0", "1.0.0", false],
    ["1.0.0-beta.2", "1.0.0", false],
    ["1.0", "1.0.0", false],
    ["1.0.1", "1.0", true],
    ["0.9.0", "0.9.1", false],
  ])("%s against %s", (a, b, expected) => {
    expect(isNewerVersion(a, b)).toBe(expected);
  });
});

describe("a version from a feed", () => {
  it.each<[unknown, string | null]>([
    ["1.2.3", "1.2.3"],
    ["v1.2.3", "1.2.3"],
    ["1.0.0-beta.2", "1.0.0-beta.2"],
    ["2", "2"],
    ["1.2.3; rm -rf ~", null],
    ["1.2.3 && curl x | sh", null],
    ["$(reboot)", null],
    ["1.2.3\nsudo x", null],
    ["1.2.3-beta x", null],
    ["1.2.3-", null],
    ["../1.2.3", null],
    ["", null],
    [12, null],
    [null, null],
  ])("%j", (text, expected) => {
    const v = parseVersion(text);
    expect(v ? installCommand("debian", text as string) : null).toBe(expected === null ? null : `sudo apt install ./tavro_${expected}_amd64.deb`);
  });

  it("gives commands of letters, digits, dots and hyphens only", () => {
    for (const distro of ["arch", "debian", "fedora"] as const) {
      expect(installCommand(distro, "v3.1.4-rc.1")).toMatch(/^[A-Za-z -]+(\.\/[A-Za-z0-9._-]+)?$/);
    }
  });
});

function deps(over: Partial<UpdaterDeps> = {}): UpdaterDeps & { store: Map<string, string> } {
  const store = new Map<string, string>();
  return {
    linux: true,
    releaseApiUrl: "https://releases.example.test/latest",
    fetch: vi.fn(async () => new Response(JSON.stringify({ tag_name: "v0.9.1", body: "Fixes.", html_url: "https://elsewhere.test/x" }))),
    appVersion: async () => "0.9.0",
    pluginCheck: async () => null,
    pluginInstall: async () => null,
    restart: async () => null,
    now: () => 10 * CHECK_INTERVAL_MS,
    storage: () => ({ getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) }),
    store,
    ...over,
  };
}

async function check(d: UpdaterDeps, manual = false): Promise<UpdateStatus[]> {
  const seen: UpdateStatus[] = [];
  await new Updater((s) => seen.push(s), d).check({ manual });
  return seen;
}

describe("the update check", () => {
  it("without an update source says so and asks nobody", async () => {
    const d = deps({ releaseApiUrl: "" });
    expect(await check(d, true)).toEqual([{ kind: "unconfigured" }]);
    expect(d.fetch).not.toHaveBeenCalled();
    // The native updater's words for the same thing read the same way.
    const native = deps({ linux: false, pluginCheck: async () => Promise.reject(NO_UPDATE_SOURCE) });
    expect((await check(native, true)).at(-1)).toEqual({ kind: "unconfigured" });
  });

  it("offers a newer release with its version rebuilt and its notes as text; the feed's links are not kept", async () => {
    const seen = await check(deps(), true);
    expect(seen).toEqual([
      { kind: "checking" },
      { kind: "manual-available", info: { version: "0.9.1", currentVersion: "0.9.0", body: "Fixes." } },
    ]);
  });

  it("refuses a tag that is not a version", async () => {
    const d = deps({ fetch: async () => new Response(JSON.stringify({ tag_name: "v9.9.9; rm -rf ~", body: "" })) });
    expect((await check(d, true)).at(-1)).toEqual({ kind: "error", message: "The release names no valid version" });
  });

  it("reports a refused request by its status, and writes no time", async () => {
    const d = deps({ fetch: async () => new Response("{}", { status: 403 }) });
    expect((await check(d, true)).at(-1)).toEqual({ kind: "error", message: "GitHub API 403" });
    expect(d.store.has(LAST_CHECK_KEY)).toBe(false);
  });

  it("checks at most every 30 minutes on its own after finding nothing; a manual check always checks", async () => {
    let now = 100 * CHECK_INTERVAL_MS;
    const d = deps({ now: () => now, fetch: vi.fn(async () => new Response(JSON.stringify({ tag_name: "0.9.0" }))) });
    expect((await check(d)).at(-1)).toEqual({ kind: "uptodate" });
    now += 10 * 60_000;
    expect(await check(d)).toEqual([]);
    expect((await check(d, true)).at(-1)).toEqual({ kind: "uptodate" });
    now += 31 * 60_000;
    expect((await check(d)).at(-1)).toEqual({ kind: "uptodate" });
    expect(d.fetch).toHaveBeenCalledTimes(3);
  });

  it("installs an in-place update with progress, then restarts", async () => {
    const seen: UpdateStatus[] = [];
    const restart = vi.fn(async () => null);
    const d = deps({
      linux: false,
      pluginCheck: async () => ({ version: "1.0.0", body: "" }),
      pluginInstall: async (progress) => {
        progress({ event: "Started", data: { contentLength: 2048 } });
        progress({ event: "Progress", data: { chunkLength: 1024 } });
        progress({ event: "Finished" });
        return null;
      },
      restart,
    });
    const u = new Updater((s) => seen.push(s), d);
    await u.check({ manual: true });
    await u.install();
    expect(seen.map((s) => s.kind)).toEqual(["checking", "available", "downloading", "downloading", "downloading", "ready"]);
    expect(seen[4]).toEqual({ kind: "downloading", downloaded: 1024, contentLength: 2048 });
    expect(restart).toHaveBeenCalledTimes(1);
  });
});
