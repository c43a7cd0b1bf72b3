import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AGENTS_CHANGED_EVENT, AGENTS_FILE, useAgentsStore } from "../ai/agents-store";
import { DESIGN_PRESET, SNIPPETS_CHANGED_EVENT, SNIPPETS_FILE, useSnippetsStore } from "../ai/snippets";
import { createPrefs, prefsStore } from "../lib/prefs";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";
import { ThemeProvider } from "../theme";
import { AgentsSection, SAVED_NOTE_MS } from "./sections/AgentsSection";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const PREFS = "tavro-settings.json";
const custom = (id: string, name = "Tester") => ({ id, name, description: "Writes tests", icon: "spark", builtIn: false, instructions: "Test first." });

describe("settings: agents", () => {
  const dom = setupReactRoot();

  /** Files as the section should find them; stores of earlier tests reload them through their events. */
  async function seed(files: { prefs?: Record<string, unknown>; agents?: Record<string, unknown>; snippets?: Record<string, unknown> }) {
    fake.reset();
    fake.seed(PREFS, files.prefs ?? {});
    fake.seed(AGENTS_FILE, files.agents ?? {});
    fake.seed(SNIPPETS_FILE, files.snippets ?? { snippets: [], "presets-seeded": true });
    await prefsStore.getState().init();
    const ipc = fake.window();
    await ipc.emit(AGENTS_CHANGED_EVENT, null);
    await ipc.emit(SNIPPETS_CHANGED_EVENT, null);
    await settle();
    prefsStore.setState({ customInstructions: (files.prefs?.customInstructions as string) ?? "", aiAlwaysAllowTools: [] });
  }

  const render = async () => {
    act(() =>
      dom.root.render(
        <ThemeProvider backgroundSurface={false}>
          <AgentsSection />
        </ThemeProvider>,
      ),
    );
    await act(settle);
  };
  const $ = <T extends HTMLElement = HTMLElement>(id: string, root: ParentNode = document) => root.querySelector<T>(`[data-testid="${id}"]`);
  const $$ = (id: string, root: ParentNode = document) => [...root.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
  const click = async (el: HTMLElement | null) => {
    expect(el).not.toBeNull();
    act(() => el!.click());
    await act(settle);
  };
  const type = (el: HTMLElement | null, value: string) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    act(() => {
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
      el!.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const card = (id: string) => document.querySelector<HTMLElement>(`[data-testid="persona-card"][data-persona="${id}"]`);
  const openAdvanced = () => click($("agents-advanced"));

  afterEach(() => vi.useRealTimers());

  describe("custom instructions", () => {
    beforeEach(() => seed({ prefs: { customInstructions: "Be brief." } }));

    it("saves the text as typed and shows Saved for two seconds", async () => {
      await render();
      const input = $<HTMLTextAreaElement>("instructions-input")!;
      expect(input.value).toBe("Be brief.");
      expect($("instructions-save")).toBeNull();

      type(input, "  Prefer pnpm.\n");
      vi.useFakeTimers();
      act(() => $("instructions-save")!.click());
      // The old stored text does not flash back while the write comes round.
      expect(input.value).toBe("  Prefer pnpm.\n");
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(fake.disk(PREFS).customInstructions).toBe("  Prefer pnpm.\n");
      expect($("instructions-save")).toBeNull();
      expect($("instructions-saved")?.textContent).toBe("Saved");

      await act(() => vi.advanceTimersByTimeAsync(SAVED_NOTE_MS - 1));
      expect($("instructions-saved")).not.toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect($("instructions-saved")).toBeNull();
      expect(input.value).toBe("  Prefer pnpm.\n");
    });

    it("follows another window's change while clean, and keeps unsaved typing", async () => {
      const other = createPrefs(fake.window());
      await render();
      const input = $<HTMLTextAreaElement>("instructions-input")!;

      await act(async () => {
        await other.setters.setCustomInstructions("From the other window");
        await settle();
      });
      expect(input.value).toBe("From the other window");

      type(input, "Mine, unsaved");
      await act(async () => {
        await other.setters.setCustomInstructions("Second change");
        await settle();
      });
      expect(input.value).toBe("Mine, unsaved");
      expect($("instructions-save")).not.toBeNull();
    });
  });

  describe("personas", () => {
    it("built-in cards come first with View only; custom cards have Edit and Delete only", async () => {
      await seed({ agents: { customAgents: [custom("a-1")], activeAgentId: "builtin:coder" } });
      await render();
      const cards = $$("persona-card");
      expect(cards.map((c) => c.dataset.persona)).toEqual(["builtin:coder", "builtin:architect", "builtin:reviewer", "builtin:security", "builtin:designer", "a-1"]);
      for (const c of cards.slice(0, 5)) {
        expect(c.textContent).toContain("Built-in");
        expect($("persona-view", c)).not.toBeNull();
        expect([$("persona-edit", c), $("persona-delete", c)]).toEqual([null, null]);
      }
      const mine = card("a-1")!;
      expect(mine.textContent).not.toContain("Built-in");
      expect(mine.textContent).toContain("Writes tests");
      expect($("persona-view", mine)).toBeNull();
      expect($("persona-edit", mine)).not.toBeNull();
      expect($("persona-delete", mine)).not.toBeNull();

      expect($("persona-use", card("builtin:coder")!)?.textContent).toBe("Active");
      expect($("persona-use", mine)?.textContent).toBe("Use agent");
      await click($("persona-use", mine));
      expect(fake.disk(AGENTS_FILE).activeAgentId).toBe("a-1");
      expect($("persona-use", mine)?.textContent).toBe("Active");

      await click($("persona-view", card("builtin:reviewer")!));
      const viewer = $("persona-viewer")!;
      expect(viewer.textContent).toContain("Code Reviewer");
      expect(viewer.textContent).toContain("Reviews diffs for correctness, perf, security.");
      expect($("persona-viewer-instructions")?.textContent).toContain("You are a meticulous code reviewer.");
    });

    it("a new persona cannot be saved while its name or instructions are blank; the description may be empty", async () => {
      await seed({});
      await render();
      await click($("persona-new"));
      const editor = $("persona-editor")!;
      expect(editor.querySelector("h2")?.textContent).toBe("New agent");
      expect($<HTMLInputElement>("persona-name")?.value).toBe("New agent");
      expect($("persona-icon-spark")?.getAttribute("aria-checked")).toBe("true");
      const save = $<HTMLButtonElement>("persona-save")!;
      const cases: Array<[string, string, boolean]> = [
        ["New agent", "", false],
        ["New agent", " \n\t ", false],
        ["   ", "Write tests first.", false],
        [" Tester ", "Write tests first. ", true],
      ];
      for (const [name, instructions, enabled] of cases) {
        type($("persona-name"), name);
        type($("persona-instructions"), instructions);
        expect([name, instructions, !save.disabled]).toEqual([name, instructions, enabled]);
      }
      await click($("persona-icon-security"));
      await click(save);
      expect($("persona-editor")).toBeNull();
      const stored = fake.disk(AGENTS_FILE).customAgents as Array<Record<string, unknown>>;
      expect(stored).toEqual([
        { id: expect.stringMatching(/^a-[0-9a-z]+-[0-9a-z]{4}$/), name: " Tester ", description: "", instructions: "Write tests first. ", icon: "security", builtIn: false },
      ]);
      expect(fake.emitted.map(([e]) => e)).toContain(AGENTS_CHANGED_EVENT);

      // Editing it again is "Edit agent" and replaces it in place.
      await click($("persona-edit", card(stored[0]!.id as string)!));
      expect($("persona-editor")?.querySelector("h2")?.textContent).toBe("Edit agent");
      type($("persona-name"), "Test Engineer");
      await click($("persona-save"));
      expect((fake.disk(AGENTS_FILE).customAgents as Array<{ name: string }>).map((p) => p.name)).toEqual(["Test Engineer"]);
    });

    it("deleting the active custom persona asks first, then makes the first built-in active", async () => {
      await seed({ agents: { customAgents: [custom("a-1"), custom("a-2", "Other")], activeAgentId: "a-1" } });
      await render();
      await click($("persona-delete", card("a-1")!));
      const dialog = $("persona-delete-dialog")!;
      expect(dialog.textContent).toContain("Delete this agent?");
      expect(dialog.textContent).toContain("“Tester” and its instructions will be deleted. This cannot be undone.");
      await click($("persona-delete-confirm"));
      expect(card("a-1")).toBeNull();
      expect(useAgentsStore.getState().activeId).toBe("builtin:coder");
      expect(fake.disk(AGENTS_FILE)).toEqual({ customAgents: [custom("a-2", "Other")], activeAgentId: "builtin:coder" });
      expect($("persona-use", card("builtin:coder")!)?.textContent).toBe("Active");
    });
  });

  describe("advanced", () => {
    it("is closed at first", async () => {
      await seed({});
      await render();
      expect($("snippets")).toBeNull();
      expect($("tool-permissions")).toBeNull();
    });

    it("shows an unknown tool under its raw name, and any removal drops it from the stored list", async () => {
      await seed({ prefs: { aiAlwaysAllowTools: ["edit", "run_anything", "write_file"] } });
      await render();
      await openAdvanced();
      const rows = () => $$("tool-row").map((r) => r.textContent);
      expect(rows()).toEqual(["Edit file", "run_anything", "Write file"]);

      await click($("tool-remove", $$("tool-row")[2]!));
      expect(fake.disk(PREFS).aiAlwaysAllowTools).toEqual(["edit"]);
      expect(rows()).toEqual(["Edit file"]);

      await click($("tool-remove"));
      expect(fake.disk(PREFS).aiAlwaysAllowTools).toEqual([]);
      expect($("tool-permissions-empty")?.textContent).toBe("Tavro asks before every change right now.");
    });

    it("snippets: empty note, handle rules, New and Edit, and delete after confirming", async () => {
      await seed({});
      await render();
      await openAdvanced();
      expect($("snippets-empty")?.textContent).toBe("No snippets yet. Create one and insert it with #handle in the AI input.");

      await click($("snippet-new"));
      expect($("snippet-editor")?.querySelector("h2")?.textContent).toBe("New snippet");
      const handle = $<HTMLInputElement>("snippet-handle")!;
      const problem = () => $("snippet-handle-problem")?.textContent ?? null;
      expect(problem()).toBe("Required.");
      // Typed letter by letter, a space is trimmed away at once; pasted whole it becomes a dash.
      for (const ch of "My Review") type(handle, handle.value + ch);
      expect(handle.value).toBe("myreview");
      type(handle, "My Review!");
      expect(handle.value).toBe("my-review");
      expect(problem()).toBeNull();
      type($("snippet-name"), "Review");
      const save = $<HTMLButtonElement>("snippet-save")!;
      expect(save.disabled).toBe(true);
      type($("snippet-content"), "Check the diff.");
      expect(save.disabled).toBe(false);
      await click(save);
      expect(fake.disk(SNIPPETS_FILE).snippets).toEqual([
        { id: expect.stringMatching(/^sn-[0-9a-z]+-[0-9a-z]{4}$/), handle: "my-review", name: "Review", description: "", content: "Check the diff." },
      ]);
      const row = $("snippet-row")!;
      expect(row.textContent).toContain("#my-review");

      // A second snippet may not take the handle; the first keeps its own when edited.
      await click($("snippet-new"));
      type($("snippet-handle"), "my-review");
      type($("snippet-name"), "Copy");
      type($("snippet-content"), "x");
      expect(problem()).toBe("Already in use.");
      expect($<HTMLButtonElement>("snippet-save")!.disabled).toBe(true);
      type($("snippet-handle"), "-");
      expect(problem()).toBe("Required.");
      await click(document.querySelector<HTMLElement>('[data-testid="snippet-editor"] button[data-slot="button"]'));
      expect($("snippet-editor")).toBeNull();

      await click($("snippet-edit"));
      expect($("snippet-editor")?.querySelector("h2")?.textContent).toBe("Edit snippet");
      expect(problem()).toBeNull();
      type($("snippet-description"), "Before merging");
      await click($("snippet-save"));
      expect((fake.disk(SNIPPETS_FILE).snippets as Array<{ description: string }>).map((s) => s.description)).toEqual(["Before merging"]);

      await click($("snippet-delete"));
      expect($("snippet-delete-dialog")?.textContent).toContain("“Review” will be deleted. This cannot be undone.");
      await click($("snippet-delete-confirm"));
      expect(fake.disk(SNIPPETS_FILE).snippets).toEqual([]);
      expect($("snippets-empty")).not.toBeNull();
      expect(useSnippetsStore.getState().snippets).toEqual([]);
    });

    it("a fresh snippets file lists the design preset", async () => {
      await seed({ snippets: {} });
      await render();
      await openAdvanced();
      expect($$("snippet-row").map((r) => r.dataset.handle)).toEqual([DESIGN_PRESET.handle]);
    });
  });
});
