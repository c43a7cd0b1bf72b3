import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../../test/react-root";
import { AgentSwitcher, type PersonaRow } from "./AgentSwitcher";
import { type PlanChange, PlanReviewPanel } from "./PlanReviewPanel";
import { PlanModeBar } from "./PlanModeBar";
import { TodoPanel } from "./TodoPanel";

const dom = setupReactRoot();
const render = (node: ReactNode) => act(() => dom.root.render(node));
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const byText = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text) ?? null;

const change = (id: string, over: Partial<PlanChange> = {}): PlanChange => ({
  id,
  kind: "edit",
  path: `src/${id}.ts`,
  isNewFile: false,
  originalContent: "a\nb\nc\n",
  proposedContent: "a\nB\nc\n",
  description: null,
  ...over,
});

describe("plan review", () => {
  const noop = () => {};

  it("counts a replaced line as one added and one removed, and shows it when opened", () => {
    render(<PlanReviewPanel queue={[change("one")]} onReject={noop} onDiscardAll={noop} onApplyAll={async () => []} />);
    const panel = document.querySelector('[data-testid="ai-plan-review"]')!;
    expect(panel.textContent).toContain("1 pending change");
    expect(panel.textContent).toContain("Apply 1");
    expect(panel.querySelector('[data-testid="ai-plan-added"]')!.textContent).toBe("+1");
    expect(panel.querySelector('[data-testid="ai-plan-removed"]')!.textContent).toBe("−1");
    expect(panel.textContent).toContain("one.ts");
    expect(panel.textContent).toContain("src/one.ts");
    act(() => panel.querySelector<HTMLElement>('[aria-label="Show or hide the changes"]')!.click());
    expect([...panel.querySelectorAll('[data-testid="ai-plan-diff"] div')].map((d) => d.textContent)).toEqual(["-b", "+B"]);
  });

  it("cuts a long diff at 80 rows and says how many are left", () => {
    const lines = (prefix: string) => Array.from({ length: 50 }, (_, i) => `${prefix}${i}`).join("\n");
    render(
      <PlanReviewPanel
        queue={[change("big", { originalContent: lines("o"), proposedContent: lines("n") }), change("same", { proposedContent: "a\nb\nc\n" })]}
        onReject={noop}
        onDiscardAll={noop}
        onApplyAll={async () => []}
      />,
    );
    expect(document.body.textContent).toContain("2 pending changes");
    for (const toggle of $$('[aria-label="Show or hide the changes"]')) act(() => toggle.click());
    const [big, same] = $$('[data-testid="ai-plan-diff"]');
    expect(big!.querySelectorAll("div")).toHaveLength(81);
    expect(big!.lastElementChild!.textContent).toBe("… 20 more changes");
    expect(same!.textContent).toBe("no line-level changes");
  });

  it("shows a new directory without a diff, with its description", () => {
    render(
      <PlanReviewPanel
        queue={[change("dir", { kind: "create_directory", path: "src/new", description: null }), change("m", { kind: "multi_edit", isNewFile: true })]}
        onReject={noop}
        onDiscardAll={noop}
        onApplyAll={async () => []}
      />,
    );
    const [dir, multi] = $$('[data-testid="ai-plan-change"]');
    expect(dir!.querySelector('[aria-label="Show or hide the changes"]')).toBeNull();
    expect(dir!.textContent).toContain("create directory");
    expect(multi!.textContent).toContain("multi-edit");
    expect(multi!.textContent).toContain("new");
  });

  it("rejects one, discards all, and applies all with the buttons held while it runs", async () => {
    const onReject = vi.fn();
    const onDiscardAll = vi.fn();
    let finish: (results: { ok: boolean }[]) => void = () => {};
    const onApplyAll = vi.fn(() => new Promise<{ ok: boolean }[]>((resolve) => (finish = resolve)));
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<PlanReviewPanel queue={[change("a"), change("b")]} onReject={onReject} onDiscardAll={onDiscardAll} onApplyAll={onApplyAll} />);
    act(() => $$('[aria-label="Reject change"]')[1]!.click());
    expect(onReject).toHaveBeenCalledWith("b");
    act(() => byText("Discard all")!.click());
    expect(onDiscardAll).toHaveBeenCalledOnce();

    act(() => byText("Apply 2")!.click());
    expect(byText("Apply 2")!.disabled).toBe(true);
    expect(byText("Discard all")!.disabled).toBe(true);
    await act(async () => finish([{ ok: true }, { ok: false }]));
    expect(byText("Apply 2")!.disabled).toBe(false);
    expect(logged).toHaveBeenCalledWith("plan apply failures:", [{ ok: false }]);
  });

  it("the plan-mode bar counts queued edits and switches plan mode off", () => {
    const onExit = vi.fn();
    render(<PlanModeBar queued={0} onExit={onExit} />);
    expect(document.body.textContent).toBe("Plan mode· no edits queuedExit");
    render(<PlanModeBar queued={3} onExit={onExit} />);
    expect(document.body.textContent).toContain("· 3 queued");
    act(() => byText("Exit")!.click());
    expect(onExit).toHaveBeenCalledOnce();
  });
});

describe("to-do panel", () => {
  it("is hidden without items and otherwise shows progress and each state", () => {
    render(<TodoPanel items={[]} />);
    expect(document.querySelector('[data-testid="ai-todos"]')).toBeNull();
    render(
      <TodoPanel
        items={[
          { id: "1", title: "Read the failing test", status: "completed" },
          { id: "2", title: "Fix the parser", status: "in_progress", description: "the off-by-one" },
          { id: "3", title: "Run the suite", status: "pending" },
        ]}
      />,
    );
    const panel = document.querySelector('[data-testid="ai-todos"]')!;
    expect(panel.querySelector("header")!.textContent).toBe("Todos1/3");
    expect(panel.querySelector('[role="progressbar"]')!.getAttribute("aria-valuenow")).toBe("33");
    expect([...panel.querySelectorAll("li")].map((li) => li.dataset.status)).toEqual(["completed", "in_progress", "pending"]);
    expect(panel.querySelector('[data-status="in_progress"] [role="status"]')).not.toBeNull();
  });
});

describe("agent switcher", () => {
  const agents: PersonaRow[] = [
    { id: "builtin:coder", name: "Coder", description: "", icon: "coder", builtIn: true },
    { id: "builtin:security", name: "Security", description: "", icon: "security", builtIn: true },
    { id: "a-1", name: "Docs writer", description: "Writes the docs.", icon: "pen", builtIn: false },
  ];

  const open = () =>
    act(() => {
      const trigger = document.querySelector<HTMLElement>('[title^="Agent: "]')!;
      trigger.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });

  it("lists built-in then custom personas with their descriptions and picks one", () => {
    const onSelect = vi.fn();
    render(<AgentSwitcher agents={agents} activeId="a-1" onSelect={onSelect} />);
    expect(document.querySelector('[title="Agent: Docs writer"]')).not.toBeNull();
    open();
    const menu = document.querySelector('[role="menu"]')!;
    const rows = [...menu.querySelectorAll<HTMLElement>('[data-testid="ai-agent-row"]')];
    expect(rows.map((r) => r.textContent)).toEqual([
      "CoderGeneral-purpose coding assistant. Writes, edits, and runs.",
      "SecurityThreat-models changes and flags vulns.",
      "Docs writerWrites the docs.",
    ]);
    expect(menu.textContent).toContain("Built-in");
    expect(menu.textContent).toContain("Custom");
    // No agents page to manage them from yet, so no entry that leads nowhere.
    expect(menu.textContent).not.toContain("Manage agents…");
    act(() => rows[1]!.click());
    expect(onSelect).toHaveBeenCalledWith("builtin:security");
  });

  it("offers managing the personas when a page for it is given, and no custom heading without custom personas", () => {
    const onManage = vi.fn();
    render(<AgentSwitcher agents={agents.slice(0, 2)} activeId="builtin:coder" onSelect={() => {}} onManage={onManage} />);
    open();
    const menu = document.querySelector('[role="menu"]')!;
    expect(menu.textContent).not.toContain("Custom");
    act(() => $$('[role="menuitem"]').find((i) => i.textContent === "Manage agents…")!.click());
    expect(onManage).toHaveBeenCalledOnce();
  });
});
