// The model the git panel writes commit messages with, and whether the AI dock's agent is busy.
// Both belong to the AI dock, which sits above source control: the workbench registers them when
// it starts (workbench/ai-host.tsx, from ai/commit-model.ts); until then no model is chosen.
import { singleSlot } from "../lib/single-slot";
import type { ModelOptions } from "../models/build";

export interface CommitModelSource {
  /** The dock's selected model, its keys and its provider options, as at this moment. */
  modelId(): string;
  apiKeys(): Readonly<Record<string, string | null>>;
  options(): ModelOptions;
  /** Whether the dock's agent is working on a turn. */
  agentBusy(): boolean;
  /** A hook: re-renders its caller when the selection, the keys or the agent's status change. */
  useWatch(): void;
}

const NO_MODEL: CommitModelSource = { modelId: () => "", apiKeys: () => ({}), options: () => ({}), agentBusy: () => false, useWatch: () => {} };
const source = singleSlot("the commit-message model", NO_MODEL);

/** Provided once, before the panel first draws: its hook runs in the panel. */
export const provideCommitModel = source.provide;

export function commitModel(): CommitModelSource {
  return source.get();
}
