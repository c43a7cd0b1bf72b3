// The AI-written commit message: cleaning, the subject check, the prompts, and the whole run from
// the panel with a stand-in model behind the model builder.
import type { LanguageModelV3CallOptions, LanguageModelV3GenerateResult } from "@ai-sdk/provider";
import { MockLanguageModelV3 } from "ai/test";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAgentMeta, useChatStore } from "../ai/chat-store";
import { dockCommitModel } from "../ai/commit-model";
import { provideCommitModel } from "./commit-model";

// The workbench hands the dock's model choice to the panel when it starts.
provideCommitModel(dockCommitModel);
import { prefsStore } from "../lib/prefs";
import { sharedNative as fake } from "../lib/testing/fake-native";
import {
  cleanCommitMessage,
  commitPrompt,
  DIFF_CAP,
  hasConventionalSubject,
  prepareDiff,
  repairPrompt,
  selectionUsable,
  stagedFilesList,
} from "./commit-message";
import { PanelController } from "./panel-controller";
import { deriveSourceControl, SourceControlController } from "./source-control-store";
import { entry, status } from "./testing/fixtures";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
// The provider module is another's: its catalogue and builder are stood in for here.
const built = vi.hoisted(() => ({ model: null as unknown, calls: [] as unknown[][] }));
vi.mock("../models/build", () => ({
  buildConfiguredLanguageModel: async (...args: unknown[]) => {
    built.calls.push(args);
    return built.model;
  },
}));
vi.mock("../models/catalog", () => ({
  resolveModel: (id: string) => {
    const provider = id.startsWith("compat-")
      ? "openai-compatible"
      : ({ "claude-sonnet-4-6": "anthropic", "openrouter-custom": "openrouter", "ollama-local": "ollama", "openai-compatible-custom": "openai-compatible" } as Record<string, string>)[id];
    if (!provider) throw new Error(`Unknown model: ${id}`);
    return { id, provider };
  },
}));

describe("cleaning an answer", () => {
  it.each([
    ["plain", "feat: add x\n\n- one", "feat: add x\n\n- one"],
    ["a fenced block with a language tag", "```text\nfix(ui): align tabs\n\n- move it\n```  ", "fix(ui): align tabs\n\n- move it"],
    ["a fence inside the text stays", "feat: a\n```\ncode\n```", "feat: a\n```\ncode\n```"],
    ["quotes round the first line", "\"feat: add x\"\n\n- body", "feat: add x\n\n- body"],
    ["backticks and single quotes", "`'chore: bump'`", "chore: bump"],
    ["CRLF and trailing blanks", "fix: a  \r\n\r\n- b\t\r\n", "fix: a\n\n- b"],
    ["runs of blank lines", "\n\n\nfix: a\n\n\n\n- b\n\n\n- c\n\n", "fix: a\n\n- b\n\n- c"],
    ["nothing", "  \n \n", ""],
  ])("%s", (_name, answer, cleaned) => {
    expect(cleanCommitMessage(answer)).toBe(cleaned);
  });
});

describe("the subject pattern", () => {
  it.each([
    ["feat: add x", true],
    ["fix(source-control): keep the text", true],
    ["revert: undo\r\nbody", true],
    ["chore(deps): x\n\n- y", true],
    ["feat:", false],
    ["feat: ", false],
    ["feat(): x", false],
    ["feat(scope: x", false],
    ["feature: x", false],
    ["Feat: x", false],
    ["Add the thing", false],
    ["feat!: breaking", false],
    ["\nfeat: x", false],
  ])("%j → %s", (text, ok) => {
    expect(hasConventionalSubject(text)).toBe(ok);
  });
});

describe("the prompts", () => {
  const entries = [
    { path: "src/a.ts", statusCode: "M", originalPath: null },
    { path: "src/new.ts", statusCode: "R", originalPath: "src/old.ts" },
  ];

  it("lists the staged files, a rename with its origin", () => {
    expect(stagedFilesList(entries)).toBe("- M src/a.ts\n- R src/old.ts -> src/new.ts");
  });

  it("says whether the diff is whole, and stands in for an empty one", () => {
    const whole = commitPrompt(entries, "diff --git a b", false).split("\n");
    expect(whole[0]).toBe("Generate a commit message for the staged changes only.");
    expect(whole[13]).toBe("The full staged diff is included below.");
    expect(whole.slice(15)).toEqual(["Staged files:", "- M src/a.ts", "- R src/old.ts -> src/new.ts", "", "Staged diff:", "diff --git a b"]);
    const cut = commitPrompt(entries, "", true).split("\n");
    expect(cut[13]).toBe("The diff below was truncated; infer from the visible staged changes only.");
    expect(cut.at(-1)).toBe("(No textual diff available.)");
  });

  it("the repair prompt carries the first answer, or says it was empty", () => {
    expect(repairPrompt(entries, "Add x").split("\n")[1]).toBe("Message: Add x");
    expect(repairPrompt(entries, "").split("\n")[1]).toBe("Message: (empty)");
    expect(repairPrompt(entries, "").split("\n").slice(-3)).toEqual(["Staged files:", "- M src/a.ts", "- R src/old.ts -> src/new.ts"]);
  });
});

describe("the diff for the model", () => {
  it("has its secrets taken out, with or without the token saver", () => {
    const patch = "diff --git a/.env.example b/.env.example\n@@ -1 +1 @@\n-API_KEY=\n+API_KEY=sk_live_aB3dE5gH7jK9mN1pQ2rS4tU6\n";
    for (const saver of [false, true]) {
      const { diff } = prepareDiff(patch, saver);
      expect(diff).toContain("+API_KEY=<REDACTED:stripe-key>");
      expect(diff).not.toContain("aB3dE5gH7jK9");
    }
  });
});

describe("which selection can be called", () => {
  const endpoint = (id: string, baseURL: string, modelId: string) => ({ id, name: id, baseURL, modelId, contextLimit: 32000 });
  const prefs = { ollamaBaseURL: "", ollamaModelId: "", openaiCompatibleBaseURL: "", openaiCompatibleModelId: "", openrouterModelId: "", customEndpoints: [] };
  it.each([
    ["a catalogue model with its key", "claude-sonnet-4-6", { anthropic: "k" }, {}, true],
    ["a catalogue model without a key", "claude-sonnet-4-6", { openrouter: "k" }, {}, false],
    ["OpenRouter without its model id", "openrouter-custom", { openrouter: "k" }, {}, false],
    ["OpenRouter with it", "openrouter-custom", { openrouter: "k" }, { openrouterModelId: "a/b" }, true],
    ["Ollama with a key and a blank model id", "ollama-local", { ollama: "k" }, { ollamaModelId: "  " }, false],
    ["a compatible endpoint needs no key, but its address and model", "openai-compatible-custom", {}, { openaiCompatibleBaseURL: "http://h/v1" }, false],
    ["a compatible endpoint set up", "openai-compatible-custom", {}, { openaiCompatibleBaseURL: "http://h/v1", openaiCompatibleModelId: "m" }, true],
    ["a custom endpoint set up", "compat-abc", {}, { customEndpoints: [endpoint("abc", "http://h/v1", "m")] }, true],
    ["a custom endpoint no longer listed", "compat-abc", {}, { customEndpoints: [endpoint("other", "http://h/v1", "m")] }, false],
    ["a custom endpoint without its model", "compat-abc", {}, { customEndpoints: [endpoint("abc", "http://h/v1", " ")] }, false],
    ["a custom endpoint without its address", "compat-abc", {}, { customEndpoints: [endpoint("abc", "", "m")] }, false],
    ["an unknown id", "gpt-x", { anthropic: "k" }, {}, false],
  ])("%s", (_name, id, keys, more, usable) => {
    expect(selectionUsable(id, keys, { ...prefs, ...more })).toBe(usable);
  });
});

// ---- the run from the panel -----------------------------------------------------------------

type Gen = (options: LanguageModelV3CallOptions) => Promise<LanguageModelV3GenerateResult>;

const answer = (text: string): LanguageModelV3GenerateResult => ({
  content: [{ type: "text", text }],
  finishReason: { unified: "stop", raw: "stop" },
  usage: {
    inputTokens: { total: 10, noCache: 10, cacheRead: 0, cacheWrite: 0 },
    outputTokens: { total: 5, text: 5, reasoning: 0 },
  },
  warnings: [],
});

function model(doGenerate: Gen | LanguageModelV3GenerateResult[]) {
  const m = new MockLanguageModelV3({ doGenerate });
  built.model = m;
  return m;
}

const promptText = (call: LanguageModelV3CallOptions) =>
  call.prompt
    .filter((m) => m.role === "user")
    .flatMap((m) => m.content)
    .map((p) => ("text" in p ? p.text : ""))
    .join("");

let sc: SourceControlController;
let panel: PanelController;

beforeEach(async () => {
  fake.reset();
  built.calls.length = 0;
  built.model = null;
  const onDisk = status([entry("M.", "src/a.ts"), entry("R.", "src/new.ts", "src/old.ts"), entry(".M", "b.ts")]);
  fake.commands.set("git_status", () => onDisk);
  fake.commands.set("git_panel_snapshot", () => ({ repo: { repoRoot: "/repo", branch: "main", upstream: null, isDetached: false }, status: onDisk }));
  fake.commands.set("git_diff", () => ({ diffText: "diff --git a/src/a.ts b/src/a.ts\n+x\n", truncated: false }));
  useChatStore.setState({ selectedModelId: "claude-sonnet-4-6", apiKeys: { anthropic: "sk-test" }, customEndpointKeys: {}, agentMeta: initialAgentMeta() });
  prefsStore.setState({ aiTokenSaver: false, customEndpoints: [] });
  sc = new SourceControlController();
  sc.follow("/repo");
  await sc.refresh();
  panel = new PanelController({
    sourceControl: () => deriveSourceControl(sc.state, sc),
    onOpenDiff: () => {},
    unknownError: () => "Unknown source control error",
  });
});

afterEach(() => {
  panel.dispose();
  sc.dispose();
});

describe("generating from the panel", () => {
  it("asks once with the staged diff and fills the box with the cleaned answer", async () => {
    const m = model([answer('```\n"feat(scm): write messages"\n\n- add it\n```')]);
    expect(panel.canGenerateCommitMessage()).toBe(true);
    expect(panel.generateCommitMessageHint()).toBe("sourceControl.generate.hint");
    await panel.generateCommitMessage();
    expect(panel.state.commitMessage).toBe("feat(scm): write messages\n\n- add it");
    expect(panel.state).toMatchObject({ generatingMessage: false, actionError: null });
    expect(m.doGenerateCalls).toHaveLength(1);
    const call = m.doGenerateCalls[0]!;
    expect(call).toMatchObject({ temperature: 0.2, maxOutputTokens: 1024 });
    expect(call.prompt[0]).toMatchObject({ role: "system", content: expect.stringContaining("You write clear Conventional Commit messages") });
    expect(promptText(call)).toContain("- M src/a.ts\n- R src/old.ts -> src/new.ts\n\nStaged diff:\ndiff --git a/src/a.ts");
    expect(built.calls[0]?.slice(0, 2)).toEqual(["claude-sonnet-4-6", expect.objectContaining({ anthropic: "sk-test" })]);
    expect(fake.calls.find(([c]) => c === "git_diff")?.[1]).toMatchObject({ repoRoot: "/repo", path: null, staged: true });
  });

  it("repairs once at temperature 0, then gives up with the invalid text and leaves the box alone", async () => {
    panel.setMessage("draft");
    const m = model([answer("Added a thing"), answer("Still no type")]);
    await panel.generateCommitMessage();
    expect(m.doGenerateCalls.map((c) => c.temperature)).toEqual([0.2, 0]);
    expect(promptText(m.doGenerateCalls[1]!)).toContain("Message: Added a thing");
    expect(panel.state.actionError).toBe("AI returned an invalid commit message. Try again or switch models.");
    expect(panel.state.commitMessage).toBe("draft");
  });

  it("a repaired answer is taken", async () => {
    model([answer("Added a thing"), answer("fix: add a thing")]);
    await panel.generateCommitMessage();
    expect(panel.state.commitMessage).toBe("fix: add a thing");
  });

  it("cuts a long diff and says so", async () => {
    fake.commands.set("git_diff", () => ({ diffText: "x".repeat(DIFF_CAP + 10), truncated: false }));
    const m = model([answer("chore: big")]);
    await panel.generateCommitMessage();
    const text = promptText(m.doGenerateCalls[0]!);
    expect(text).toContain("The diff below was truncated; infer from the visible staged changes only.");
    expect(text.endsWith(`Staged diff:\n${"x".repeat(DIFF_CAP)}`)).toBe(true);
  });

  it("with the token saver on, the diff loses its context lines and the saving is recorded", async () => {
    const context = Array.from({ length: 40 }, (_, i) => ` unchanged line number ${i}`).join("\n");
    fake.commands.set("git_diff", () => ({ diffText: `diff --git a/a.ts b/a.ts\n--- a/a.ts\n+++ b/a.ts\n@@ -1,41 +1,41 @@\n${context}\n-old\n+new\n`, truncated: false }));
    prefsStore.setState({ aiTokenSaver: true, aiTokenSaverSaved: 0, aiTokenSaverStats: {} });
    const m = model([answer("chore: small")]);
    await panel.generateCommitMessage();
    const text = promptText(m.doGenerateCalls[0]!);
    expect(text).toContain("+new");
    expect(text).not.toContain("unchanged line number 20");
    await vi.waitFor(() => expect(fake.data("tavro-settings.json").aiTokenSaverStats).toMatchObject({ git: { count: 1 } }));
  });

  it("keeps what the user typed while the answer was on its way", async () => {
    let release: () => void = () => {};
    model(async () => {
      await new Promise<void>((r) => (release = r));
      return answer("feat: from the model");
    });
    const running = panel.generateCommitMessage();
    expect(panel.state.generatingMessage).toBe(true);
    expect(panel.canGenerateCommitMessage()).toBe(false);
    await vi.waitFor(() => expect(built.calls).toHaveLength(1));
    panel.setMessage("my own words");
    release();
    await running;
    expect(panel.state).toMatchObject({ commitMessage: "my own words", generatingMessage: false, actionError: null });
  });

  it("a cancelled run shows nothing and keeps the box", async () => {
    panel.setMessage("draft");
    model(
      (options) =>
        new Promise((_resolve, reject) => {
          options.abortSignal?.addEventListener("abort", () => reject(options.abortSignal?.reason));
        }),
    );
    const running = panel.generateCommitMessage();
    await vi.waitFor(() => expect(built.calls).toHaveLength(1));
    panel.cancelGenerateMessage();
    await running;
    expect(panel.state).toMatchObject({ commitMessage: "draft", generatingMessage: false, actionError: null, actionMessage: null });
  });

  it("a provider error is shown as it is", async () => {
    model(async () => {
      throw new Error("No API key configured for anthropic. Open Settings → AI to add one.");
    });
    await panel.generateCommitMessage();
    expect(panel.state.actionError).toBe("No API key configured for anthropic. Open Settings → AI to add one.");
  });

  it("without a usable provider the button says so and nothing is called", async () => {
    useChatStore.setState({ apiKeys: {} });
    expect(panel.canGenerateCommitMessage()).toBe(false);
    expect(panel.generateCommitMessageHint()).toBe("sourceControl.generate.connectProvider");
    await panel.generateCommitMessage();
    expect(built.calls).toHaveLength(0);
    expect(fake.calls.some(([c]) => c === "git_diff")).toBe(false);
    expect(panel.state).toMatchObject({ generatingMessage: false, actionError: null });
  });

  it("waits while the dock's agent works", async () => {
    useChatStore.getState().patchAgentMeta({ status: "streaming" });
    expect(panel.canGenerateCommitMessage()).toBe(false);
    expect(panel.generateCommitMessageHint()).toBe("sourceControl.generate.waitForAi");
    await panel.generateCommitMessage();
    expect(panel.state.actionError).toBe("Wait for the current AI action to finish");
    expect(built.calls).toHaveLength(0);
  });
});
