import { act } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { GitStatus } from "../../lib/git-types";
import { initialAgentMeta, useChatStore } from "../../ai/chat-store";
import { dockCommitModel } from "../../ai/commit-model";
import { provideCommitModel } from "../commit-model";

// The workbench hands the dock's model choice to the panel when it starts.
provideCommitModel(dockCommitModel);
import { prefsStore } from "../../lib/prefs";
import { sharedNative as fake, settle } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { EMPTY_STATE, type SourceControl } from "../source-control-store";
import { entry, status } from "../testing/fixtures";
import { SourceControlPanel } from "./SourceControlPanel";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
// The provider module is another's: a catalogue of one model and a builder handing out a stand-in.
const built = vi.hoisted(() => ({ calls: 0 }));
vi.mock("../../models/catalog", () => ({
  resolveModel: (id: string) => {
    if (id !== "claude-sonnet-4-6") throw new Error(`Unknown model: ${id}`);
    return { id, provider: "anthropic" };
  },
}));
vi.mock("../../models/build", async () => {
  const { MockLanguageModelV3 } = await import("ai/test");
  return {
    buildConfiguredLanguageModel: async () => {
      built.calls++;
      return new MockLanguageModelV3({
        doGenerate: {
          content: [{ type: "text", text: "feat: from the model" }],
          finishReason: { unified: "stop", raw: "stop" },
          usage: { inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 1, text: 1, reasoning: 0 } },
          warnings: [],
        },
      });
    },
  };
});

const dom = setupReactRoot();

// The virtual list draws the rows that fit its box; the test document lays nothing out.
const sizes = ["clientHeight", "clientWidth"] as const;
const saved = sizes.map((k) => Object.getOwnPropertyDescriptor(HTMLElement.prototype, k));
beforeAll(() => {
  for (const k of sizes) Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => (k === "clientHeight" ? 600 : 300) });
});
afterAll(() => {
  sizes.forEach((k, i) => {
    const d = saved[i];
    if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  });
});
const repo = { repoRoot: "/repo", branch: "main", upstream: "origin/main", isDetached: false };

function sourceControl(over: Partial<SourceControl>): SourceControl {
  const s = over.status ?? null;
  return {
    ...EMPTY_STATE,
    changedCount: s?.changedFiles.length ?? 0,
    upstream: s?.upstream ?? null,
    ahead: s?.ahead ?? 0,
    behind: s?.behind ?? 0,
    refresh: async () => {},
    applyStatus: () => {},
    runRemoteAction: async () => ({ ok: false, action: null, blocked: "no-repo" }),
    ...over,
  };
}

async function render(sc: SourceControl) {
  await act(async () => {
    dom.root.render(
      <SourceControlPanel open sourceControl={sc} onOpenDiff={() => {}} onOpenGitGraph={() => {}} onOpenFile={() => {}} onNavigateToPath={() => {}} />,
    );
    await settle();
  });
}

const q = (testId: string) => dom.container.querySelector(`[data-testid="${testId}"]`);
const ready = (s: GitStatus) => sourceControl({ repo, status: s, hasRepo: true });

beforeEach(() => {
  fake.reset();
  fake.commands.set("git_remote_url", () => null);
  prefsStore.setState({ gitPlainLanguage: true, githubBackupPromptDismissed: true });
  useChatStore.setState({ selectedModelId: "claude-sonnet-4-6", apiKeys: {}, agentMeta: initialAgentMeta() });
  built.calls = 0;
});

describe("source-control panel", () => {
  it("shows the no-repository and error states", async () => {
    await render(sourceControl({}));
    expect(q("scm-no-repo")?.textContent).toContain("No project history here");
    await render(sourceControl({ localError: "git is not available on PATH. Install Git and retry." }));
    expect(q("scm-error")?.textContent).toContain("git is not available on PATH. Install Git and retry.");
  });

  it("lists the files with their badges and counts the staged ones in plain language", async () => {
    await render(ready(status([entry("M.", "src/a.ts"), entry("??", "new.txt"), entry(".D", "gone.txt")], { upstream: "origin/main" })));
    const rows = [...dom.container.querySelectorAll('[data-testid="scm-file-row"]')];
    expect(rows.map((r) => r.getAttribute("data-path"))).toEqual(["src/a.ts", "new.txt", "gone.txt"]);
    expect(rows.map((r) => r.querySelector('[role="checkbox"]')?.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);
    expect(rows[1]?.textContent).toContain("New");
    expect(rows[2]?.textContent).toContain("Removed");
    expect(q("scm-staged-count")?.textContent).toBe("1 file will be saved");
    const primary = q("scm-primary") as HTMLButtonElement;
    expect(primary.disabled).toBe(true);
    expect(primary.textContent).toBe("Up to date");
    // No model provider is usable: the AI message button stays disabled and says what it needs.
    const generate = q("scm-generate") as HTMLButtonElement;
    expect(generate.disabled).toBe(true);
    expect(generate.getAttribute("aria-label")).toBe("Connect an AI provider to generate commit messages");
    expect(q("scm-truncated")).toBeNull();
  });

  it("with a usable model, the AI button and Ctrl+G in the message box write the message", async () => {
    useChatStore.setState({ apiKeys: { anthropic: "sk-test" } });
    fake.commands.set("git_diff", () => ({ diffText: "diff --git a/a b/a\n+x\n", truncated: false }));
    await render(ready(status([entry("M.", "a.ts")])));
    const generate = q("scm-generate") as HTMLButtonElement;
    expect(generate.disabled).toBe(false);
    expect(generate.getAttribute("aria-label")).toBe("Write the message with AI (Ctrl+G)");
    const box = q("scm-message") as HTMLTextAreaElement;
    await act(async () => {
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "g", ctrlKey: true, bubbles: true }));
      await settle();
    });
    await vi.waitFor(() => expect(box.value).toBe("feat: from the model"));
    expect(built.calls).toBe(1);

    // While the dock's agent works the button waits, and says so.
    await act(async () => useChatStore.getState().patchAgentMeta({ status: "thinking" }));
    expect((q("scm-generate") as HTMLButtonElement).disabled).toBe(true);
    expect(q("scm-generate")?.getAttribute("aria-label")).toBe("Wait for the current AI action to finish (Ctrl+G)");
  });

  it("shows a merge that stopped on conflicts: the conflicts as such, the merge and its way out", async () => {
    const merge = { ours: "main", theirs: "feature", theirsCommit: "f".repeat(40) };
    await render(ready(status([entry("UU", "both.txt"), entry("UD", "gone.txt")], { merge })));
    const rows = [...dom.container.querySelectorAll('[data-testid="scm-file-row"]')];
    expect(rows.map((r) => [r.querySelector('[data-testid="scm-badge"]')?.textContent, r.getAttribute("title")])).toEqual([
      ["Conflict", "Conflict: changed on both sides"],
      ["Conflict", "Conflict: you changed it, the incoming side deleted it"],
    ]);
    expect(rows[0]?.querySelector('[role="checkbox"]')?.getAttribute("aria-label")).toBe("Mark both.txt as resolved");
    // What git's index holds of a conflict is no change to save.
    expect(q("scm-staged-count")?.textContent).toBe("Pick files to save");
    expect(q("scm-merge-title")?.textContent).toBe("Merging feature into main");
    expect(q("scm-merge")?.textContent).toContain("2 files have conflicts");
    expect((q("scm-merge-continue") as HTMLButtonElement).disabled).toBe(true);

    fake.commands.set("git_merge_abort", () => null);
    await act(async () => (q("scm-merge-abort") as HTMLButtonElement).click());
    expect(document.querySelector('[data-testid="scm-merge-abort-dialog"]')?.textContent).toContain("Abort the merge?");
    await act(async () => {
      (document.querySelector('[data-testid="scm-merge-abort-confirm"]') as HTMLButtonElement).click();
      await settle();
    });
    expect(fake.calls.map(([name]) => name)).toContain("git_merge_abort");
  });

  it("offers to continue a merge once every conflict is resolved", async () => {
    const merge = { ours: "main", theirs: "feature", theirsCommit: "f".repeat(40) };
    await render(ready(status([entry("M.", "both.txt")], { merge })));
    expect(q("scm-merge")?.textContent).toContain("All conflicts resolved");
    expect((q("scm-merge-continue") as HTMLButtonElement).disabled).toBe(false);
    await render(ready(status([entry("M.", "both.txt")])));
    expect(q("scm-merge")).toBeNull();
  });

  it("says how much of a listing cut at git's output cap it shows", async () => {
    const files = [entry("??", "node_modules/a.js"), entry("??", "node_modules/b.js")];
    await render(ready(status(files, { truncated: true, totalChanges: 34_771 })));
    expect(q("scm-truncated")?.textContent).toBe("showing 2 of 34771 changes");
    await render(ready(status(files, { truncated: true, totalChanges: null })));
    expect(q("scm-truncated")?.textContent).toBe("showing the first 2 changes");
  });

  it("disables pull, says why, and shows the banner when the branch diverged", async () => {
    await render(ready(status([entry(".M", "a")], { upstream: "origin/main", ahead: 2, behind: 3 })));
    const pull = q("scm-pull") as HTMLButtonElement;
    expect(pull.disabled).toBe(true);
    expect(pull.getAttribute("aria-label")).toBe("Branch diverged — resolve in terminal");
    expect(q("scm-diverged")?.textContent).toBe("Diverged from upstream— resolve in terminal");
  });

  it("offers Git's words when plain language is off", async () => {
    prefsStore.setState({ gitPlainLanguage: false });
    await render(ready(status([], { upstream: "origin/main", ahead: 2 })));
    expect(q("scm-primary")?.textContent).toBe("Push 2");
    expect(q("scm-clean")?.textContent).toContain("Nothing to commit");
  });
});
