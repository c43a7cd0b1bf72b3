import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { eachAnswer } from "../../lib/testing/cases";
import { DESIGN_PRESET, expandSnippets, isValidHandle, normalizeHandle, SNIPPETS_CHANGED_EVENT, SNIPPETS_FILE, type Snippet } from ".";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const snippet = (handle: string, content = `${handle} text`, id = `sn-${handle}`): Snippet => ({
  id,
  handle,
  name: handle,
  description: "",
  content,
});

/** A fresh store module, as a new window would have. */
async function freshStore() {
  vi.resetModules();
  return (await import("./store")).useSnippetsStore;
}

beforeEach(() => fake.reset());

describe("handles", () => {
  it("typing 'My Review' letter by letter ends as 'myreview'", () => {
    let field = "";
    for (const ch of "My Review") field = normalizeHandle(field + ch);
    expect(field).toBe("myreview");
  });

  eachAnswer("normalizes %j to %j", normalizeHandle, [
    ["My Review!", "my-review"],
    ["  --a__b  c--", "ab-c"],
    ["Ünïcode 42", "ncode-42"],
    ["", ""],
  ]);

  eachAnswer("handle test of %j is %j", isValidHandle, [
    ["review", true],
    ["9-lives", true],
    ["a-", true],
    ["-a", false],
    ["Review", false],
    ["a b", false],
    ["", false],
  ]);
});

describe("expandSnippets", () => {
  const design = (s: string) => `<snippet name="design">\n${s}\n</snippet>`;
  it.each([
    ["Check this #design", "Check this", [design(DESIGN_PRESET.content)]],
    ["#DESIGN and #design", "and", [design(DESIGN_PRESET.content)]],
    ["a#design", "a#design", []],
    ["#unknown", "#unknown", []],
    ["x #design-\ny", "x -\ny", [design(DESIGN_PRESET.content)]],
    ["line #design  \t\nnext", "line\nnext", [design(DESIGN_PRESET.content)]],
    ["blanks  \nkept as lines", "blanks\nkept as lines", []],
  ])("%j", (text, body, blocks) => {
    expect(expandSnippets(text, [DESIGN_PRESET])).toEqual({ body, blocks, handles: blocks.map(() => "design") });
  });

  it("notes each snippet once, in the order of first use", () => {
    const out = expandSnippets("#b then #a then #b", [snippet("a"), snippet("b")]);
    expect(out.body).toBe("then  then");
    expect(out.blocks).toEqual(['<snippet name="b">\nb text\n</snippet>', '<snippet name="a">\na text\n</snippet>']);
    expect(out.handles).toEqual(["b", "a"]);
  });
});

describe("snippet store", () => {
  it.each([
    ["a fresh file yields the preset alone", {}, ["design"]],
    ["a user snippet named design keeps the preset out", { snippets: [snippet("design", "mine")] }, ["design"]],
    ["other snippets get the preset first", { snippets: [snippet("review")] }, ["design", "review"]],
    ["a seeded file is left as it is", { snippets: [snippet("review")], "presets-seeded": true }, ["review"]],
  ])("%s", async (_title, seeded, handles) => {
    fake.seed(SNIPPETS_FILE, seeded);
    const store = await freshStore();
    await store.getState().hydrate();
    expect(store.getState().hydrated).toBe(true);
    expect(store.getState().snippets.map((s) => s.handle)).toEqual(handles);
    const disk = fake.disk(SNIPPETS_FILE);
    expect(disk["presets-seeded"]).toBe(true);
    expect((disk.snippets as Snippet[]).map((s) => s.handle)).toEqual(handles);
    if (!("snippets" in seeded)) expect(store.getState().snippets).toEqual([DESIGN_PRESET]);
  });

  it("a deleted preset does not come back", async () => {
    const store = await freshStore();
    await store.getState().hydrate();
    await store.getState().remove(DESIGN_PRESET.id);
    const again = await freshStore();
    await again.getState().hydrate();
    expect(again.getState().snippets).toEqual([]);
  });

  it("shares one load between concurrent hydrations", async () => {
    const store = await freshStore();
    await Promise.all([store.getState().hydrate(), store.getState().hydrate()]);
    expect(fake.calls.filter(([cmd, args]) => cmd === "plugin:store|get" && args.key === "snippets")).toHaveLength(1);
  });

  it("upserts in place or at the end, writes the whole list and broadcasts", async () => {
    fake.seed(SNIPPETS_FILE, { snippets: [snippet("a"), snippet("b")], "presets-seeded": true });
    const store = await freshStore();
    await store.getState().hydrate();
    const changed = store.getState().upsert({ ...snippet("a", "new"), handle: "a2" });
    // The window's copy changes before the write is done.
    expect(store.getState().snippets.map((s) => s.handle)).toEqual(["a2", "b"]);
    await changed;
    await store.getState().upsert(snippet("c"));
    expect((fake.disk(SNIPPETS_FILE).snippets as Snippet[]).map((s) => [s.handle, s.content])).toEqual([
      ["a2", "new"],
      ["b", "b text"],
      ["c", "c text"],
    ]);
    expect(fake.emitted).toEqual([
      [SNIPPETS_CHANGED_EVENT, null],
      [SNIPPETS_CHANGED_EVENT, null],
    ]);
  });

  it("reloads when another window announces a change", async () => {
    fake.seed(SNIPPETS_FILE, { snippets: [snippet("a")], "presets-seeded": true });
    const store = await freshStore();
    await store.getState().hydrate();
    fake.seed(SNIPPETS_FILE, { snippets: [snippet("a"), snippet("z")], "presets-seeded": true });
    fake.deliver(SNIPPETS_CHANGED_EVENT);
    await settle();
    expect(store.getState().snippets.map((s) => s.handle)).toEqual(["a", "z"]);
  });

  it("stays unhydrated when the file cannot be read, and a later call tries again", async () => {
    fake.failing.set("plugin:store|get", "disk gone");
    const store = await freshStore();
    await expect(store.getState().hydrate()).rejects.toBe("disk gone");
    expect(store.getState().hydrated).toBe(false);
    fake.failing.clear();
    await store.getState().hydrate();
    expect(store.getState().hydrated).toBe(true);
  });
});
