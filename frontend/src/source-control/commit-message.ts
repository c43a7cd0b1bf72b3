// Writing the commit message with the model the user chose in the AI dock: the staged diff and
// file list go out with a fixed instruction, the answer is cleaned, and its first line must be a
// Conventional Commit subject (one repair call when it is not).
import type { LanguageModel } from "ai";
import { resolveModel } from "../models/catalog";
import { trimOutputForAi } from "../lib/context-actions";
import { redact } from "../lib/redact";
import { native } from "../lib/native";
import { prefsStore, recordTokenSaverStat } from "../lib/prefs";
import { COMPAT_MODEL_PREFIX, type Prefs } from "../lib/prefs/schema";
import { commitModel } from "./commit-model";

export const DIFF_CAP = 60_000;
export const MAX_OUTPUT_TOKENS = 1024;

export const COMMIT_SYSTEM =
  "You write clear Conventional Commit messages in English. Output line 1 as a subject 'type(scope): subject' (imperative, lowercase, concise, aim for <= 72 chars), then one blank line, then a body of 2-5 bullet points ('- ...') explaining what changed and, where useful, why. No markdown headings, no code fences, no surrounding quotes, no preamble.";

const ALLOWED_TYPES = "Allowed types: feat, fix, docs, style, refactor, perf, test, build, ci, chore, revert.";

const SUBJECT = /^(feat|fix|docs|style|refactor|perf|test|build|ci|chore|revert)(\([^)]+\))?: ./;

/** Whether the first line (up to the first line feed, a carriage return before it aside) is a Conventional Commit subject. */
export function hasConventionalSubject(message: string): boolean {
  const first = message.split("\n", 1)[0]!.replace(/\r$/, "");
  return SUBJECT.test(first);
}

const FENCED = /^```[A-Za-z0-9_-]*\n([\s\S]*)\n```\s*$/;

/** A model answer as a commit message: no fence, no quotes round the subject, no stray blank lines. */
export function cleanCommitMessage(answer: string): string {
  let text = answer.trim();
  const fenced = FENCED.exec(text);
  if (fenced) text = fenced[1]!.trim();
  const lines = text
    .replace(/\r\n/g, "\n")
    .split("\n")
    .map((l) => l.trimEnd());
  while (lines.length > 0 && lines[0] === "") lines.shift();
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  if (lines.length === 0) return "";
  lines[0] = lines[0]!.replace(/^["'`]+/, "").replace(/["'`]+$/, "").trim();
  const out: string[] = [];
  for (const line of lines) {
    if (line === "" && out[out.length - 1] === "") continue;
    out.push(line);
  }
  return out.join("\n");
}

export interface StagedEntry {
  path: string;
  statusCode: string;
  originalPath: string | null;
}

export function stagedFilesList(entries: readonly StagedEntry[]): string {
  return entries.map((e) => (e.originalPath ? `- R ${e.originalPath} -> ${e.path}` : `- ${e.statusCode} ${e.path}`)).join("\n");
}

export function commitPrompt(entries: readonly StagedEntry[], diff: string, truncated: boolean): string {
  return [
    "Generate a commit message for the staged changes only.",
    "Line 1 — subject: type(scope): subject",
    ALLOWED_TYPES,
    "Keep the subject short, lowercase, imperative mood (aim for <= 72 chars); omit the scope if it would be vague.",
    "Do not stop after the type or an opening parenthesis; the subject must include text after ': '.",
    "Then one blank line, then a body: 2-5 bullet points starting with '- ', each explaining what changed and, where useful, why. Group related changes; be factual, no filler.",
    "Skip the body only for a truly trivial one-file change.",
    "Do not wrap the message in code fences or quotes.",
    "Example:",
    "feat(source-control): generate detailed commit messages",
    "",
    "- add a body with bullet points explaining what changed and why",
    "- raise the output token budget so the body isn't cut off",
    truncated ? "The diff below was truncated; infer from the visible staged changes only." : "The full staged diff is included below.",
    "",
    "Staged files:",
    stagedFilesList(entries),
    "",
    "Staged diff:",
    diff === "" ? "(No textual diff available.)" : diff,
  ].join("\n");
}

export function repairPrompt(entries: readonly StagedEntry[], cleaned: string): string {
  return [
    "Repair this commit message so line 1 is a valid Conventional Commit subject.",
    `Message: ${cleaned === "" ? "(empty)" : cleaned}`,
    "Line 1 must be: type(scope): subject",
    ALLOWED_TYPES,
    "If the scope is unclear, omit it and use: type: subject",
    "Keep the existing body (blank line, then '- ' bullet points) if present; otherwise add a short one.",
    "Return only the message — no code fences or quotes.",
    "",
    "Staged files:",
    stagedFilesList(entries),
  ].join("\n");
}

type ModelPrefs = Pick<
  Prefs,
  "ollamaBaseURL" | "ollamaModelId" | "openaiCompatibleBaseURL" | "openaiCompatibleModelId" | "openrouterModelId" | "customEndpoints"
>;

const filled = (v: string | null | undefined) => typeof v === "string" && v.trim() !== "";

/**
 * Whether the dock's selected model can be called: its provider has a key (or, for an
 * OpenAI-compatible endpoint, needs none), and a configurable model has its model id and address.
 */
export function selectionUsable(modelId: string, keys: Readonly<Record<string, string | null>>, prefs: ModelPrefs): boolean {
  let provider: string;
  try {
    provider = resolveModel(modelId, prefs.customEndpoints).provider;
  } catch {
    return false;
  }
  if (provider !== "openai-compatible" && !filled(keys[provider])) return false;
  // A custom endpoint that was removed, or lacks its address or model, has nothing to call.
  if (modelId.startsWith(COMPAT_MODEL_PREFIX)) {
    const endpoint = prefs.customEndpoints.find((e) => `${COMPAT_MODEL_PREFIX}${e.id}` === modelId);
    return endpoint !== undefined && filled(endpoint.baseURL) && filled(endpoint.modelId);
  }
  if (modelId === "ollama-local") return filled(prefs.ollamaModelId);
  if (modelId === "openai-compatible-custom") return filled(prefs.openaiCompatibleBaseURL) && filled(prefs.openaiCompatibleModelId);
  if (modelId === "openrouter-custom") return filled(prefs.openrouterModelId);
  return true;
}

/** The selection of this moment, read from the dock and the preferences. */
export function selectionUsableNow(): boolean {
  const model = commitModel();
  return selectionUsable(model.modelId(), model.apiKeys(), prefsStore.getState());
}

export function aiAgentBusy(): boolean {
  return commitModel().agentBusy();
}

/**
 * The staged patch as it goes to the model: its secrets redacted, trimmed by the token saver
 * when that is on, then capped.
 */
export function prepareDiff(patch: string, tokenSaver: boolean): { diff: string; truncated: boolean } {
  let text = redact(patch);
  if (tokenSaver) {
    const trimmed = trimOutputForAi(text);
    text = trimmed.text;
    if (trimmed.savedTokens > 0 && trimmed.category) {
      void recordTokenSaverStat(trimmed.category, trimmed.savedTokens, trimmed.beforeTokens).catch(() => {});
    }
  }
  return text.length > DIFF_CAP ? { diff: text.slice(0, DIFF_CAP), truncated: true } : { diff: text, truncated: false };
}

/** Thrown when neither answer had a valid subject; its message is the translation key. */
export class InvalidCommitMessage extends Error {
  constructor() {
    super("sourceControl.generate.invalid");
  }
}

/** The message for the staged changes; rejects with the abort when the signal fires. */
export async function writeCommitMessage(repoRoot: string, entries: readonly StagedEntry[], signal: AbortSignal): Promise<string> {
  const [build, sdk, patch] = await Promise.all([
    import("../models/build"),
    import("ai"),
    native.gitDiff({ repoRoot, path: null, staged: true }),
  ]);
  signal.throwIfAborted();
  const prefs = prefsStore.getState();
  const { diff, truncated } = prepareDiff(patch.diffText, prefs.aiTokenSaver);
  const chosen = commitModel();
  const model: LanguageModel = await build.buildConfiguredLanguageModel(chosen.modelId(), { ...EMPTY_KEYS, ...chosen.apiKeys() }, chosen.options());
  const ask = async (prompt: string, temperature: number) => {
    const result = await sdk.generateText({ model, system: COMMIT_SYSTEM, prompt, maxOutputTokens: MAX_OUTPUT_TOKENS, temperature, abortSignal: signal });
    return cleanCommitMessage(result.text);
  };
  const first = await ask(commitPrompt(entries, diff, truncated), 0.2);
  if (hasConventionalSubject(first)) return first;
  const repaired = await ask(repairPrompt(entries, first), 0);
  if (hasConventionalSubject(repaired)) return repaired;
  throw new InvalidCommitMessage();
}

const EMPTY_KEYS = { anthropic: null, openrouter: null, "openai-compatible": null, ollama: null };
