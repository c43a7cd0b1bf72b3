import type { Terminal } from "@xterm/xterm";
import { describe, expect, it, vi } from "vitest";

const calls: string[] = [];
vi.mock("@xterm/addon-search", () => ({
  SearchAddon: class {
    findNext(text: string) {
      calls.push(`next ${text}`);
      return true;
    }
    findPrevious(text: string) {
      calls.push(`previous ${text}`);
      return true;
    }
    clearDecorations() {
      calls.push("clear");
    }
  },
}));

const { lazySearch } = await import("./slot-search");

function fakeTerm() {
  const loaded: unknown[] = [];
  return { term: { loadAddon: (addon: unknown) => loaded.push(addon) } as unknown as Terminal, loaded };
}

describe("a slot's find", () => {
  it("loads the add-on on the first search and runs what was asked meanwhile, in order", async () => {
    calls.length = 0;
    const { term, loaded } = fakeTerm();
    const search = lazySearch(term);
    search.clearDecorations();
    expect(search.findNext("a", {})).toBe(false);
    search.findNext("ab", {});
    search.findPrevious("ab", {});
    search.clearDecorations();
    await vi.waitFor(() => expect(calls).toEqual(["next a", "next ab", "previous ab", "clear"]));
    expect(loaded).toHaveLength(1);
    expect(search.findNext("abc", {})).toBe(true);
    expect(calls.at(-1)).toBe("next abc");
  });

  it("loads nothing into an emulator disposed while the add-on was on its way", async () => {
    calls.length = 0;
    const { term, loaded } = fakeTerm();
    const search = lazySearch(term);
    search.findNext("a", {});
    search.dispose();
    // A second find on a live emulator waits on the same load; once it ran, the first has had its turn.
    const other = fakeTerm();
    const live = lazySearch(other.term);
    live.findNext("b", {});
    await vi.waitFor(() => expect(calls).toEqual(["next b"]));
    expect(loaded).toHaveLength(0);
    expect(search.findNext("c", {})).toBe(false);
    expect(calls).toEqual(["next b"]);
  });
});
