import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SearchResult } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { setupReactRoot } from "../test/react-root";
import { FileSearchBox, SEARCH_DEBOUNCE_MS, TOO_MANY_NOTE, skippedNote } from "./FileSearchBox";
import { typeValue } from "../test/input";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const dom = setupReactRoot();

beforeEach(() => {
  vi.useFakeTimers();
  prefsStore.setState({ showHidden: false });
});
afterEach(() => {
  vi.useRealTimers();
});

const hit = (rel: string) => ({ path: `/w/${rel}`, rel, name: rel.split("/").pop() ?? rel, is_dir: false });

function mount(reply: Partial<SearchResult>, root = "/w") {
  const search = vi.fn(async () => ({ hits: [], truncated: false, skipped: [], ...reply }));
  const prepare = vi.fn(async () => null);
  const render = (r: string) =>
    act(() =>
      dom.root.render(
        <FileSearchBox root={r} open onOpenFile={() => {}} onClose={() => {}} onActiveChange={() => {}} search={search} prepare={prepare} />,
      ),
    );
  render(root);
  return { search, prepare, render };
}

async function type(text: string) {
  const input = dom.container.querySelector<HTMLInputElement>('[data-testid="explorer-search-input"]')!;
  typeValue(input, text);
  await act(async () => {
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    await Promise.resolve();
  });
}

const text = (id: string) => dom.container.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;

describe("FileSearchBox", () => {
  it("asks the native side to read the root ahead of the first keystroke, again for another root", () => {
    const { prepare, search, render } = mount({});
    expect(prepare).toHaveBeenCalledWith("/w", false);
    render("/other");
    expect(prepare).toHaveBeenLastCalledWith("/other", false);
    act(() => prefsStore.setState({ showHidden: true }));
    expect(prepare).toHaveBeenLastCalledWith("/other", true);
    expect(search).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: "a folder past the search's cap: no query can help, so none is asked for",
      reply: { hits: [hit("a/page_alloc.c")], truncated: true },
      tooMany: true,
      skipped: null,
    },
    { name: "the cap also with no hit", reply: { hits: [], truncated: true }, tooMany: true, skipped: null },
    {
      name: "built-in names left out where no ignore file is",
      reply: { hits: [], skipped: ["node_modules", "build"] },
      tooMany: false,
      skipped: "No .gitignore or .ignore here: node_modules, build left out.",
    },
    { name: "nothing to say", reply: { hits: [hit("mm/page_alloc.c")] }, tooMany: false, skipped: null },
  ])("says what limits the hits: $name", async ({ reply, tooMany, skipped }) => {
    const { search } = mount(reply);
    await type("page_alloc");
    expect(search).toHaveBeenCalledWith("/w", "page_alloc", 200, false);
    expect(text("explorer-search-too-many")).toBe(tooMany ? TOO_MANY_NOTE : null);
    expect(text("explorer-search-skipped")).toBe(skipped);
    expect(dom.container.textContent).not.toContain("refine your query");
  });

  it("words the note with the names given", () => {
    expect(skippedNote(["target"])).toBe("No .gitignore or .ignore here: target left out.");
  });
});
