// Folder trust on the page: before the agent works in a folder, a delegation starts there, a
// connector is added to its project or its own language server would run, the user is told
// what the folder would run and asked once. The native side keeps the answer and holds every
// program the folder names back until it is "trusted"; this module only asks.
import { create } from "zustand";
import { native } from "./native";
import type { FolderRun, FolderTrustInspection, TrustCoverage } from "./native-results";

/** Why the question comes up; it words the card. */
export type TrustReason = "chat" | "delegation" | "connector" | "languageServer";

/**
 * How the folder stands: "trusted" (its own programs may run), "untrusted" (the user said no,
 * or left the question), or "clean" (it names nothing to run, so there was nothing to ask).
 */
export type TrustOutcome = "trusted" | "untrusted" | "clean";

export interface TrustQuestion {
  folder: string;
  runs: FolderRun[];
  reason: TrustReason;
  /** What the answer covers. */
  covers: TrustCoverage;
}

type Answer = "trusted" | "untrusted" | null;

interface TrustState {
  question: TrustQuestion | null;
  /** The answer to the question shown; null: dismissed, ask again next time. */
  answer: (answer: Answer) => void;
}

let settle: ((answer: Answer) => void) | null = null;

export const useFolderTrust = create<TrustState>((set) => ({
  question: null,
  answer: (answer) => {
    const done = settle;
    settle = null;
    set({ question: null });
    done?.(answer);
  },
}));

// One question at a time; a second asker of the same folder shares the first one's outcome.
let queue: Promise<unknown> = Promise.resolve();
const asking = new Map<string, Promise<TrustOutcome>>();

function ask(question: TrustQuestion): Promise<Answer> {
  const answer = queue.then(
    () =>
      new Promise<Answer>((resolve) => {
        settle = resolve;
        useFolderTrust.setState({ question });
      }),
  );
  queue = answer.catch(() => null);
  return answer;
}

async function askAndKeep(question: TrustQuestion): Promise<TrustOutcome> {
  const answer = await ask(question);
  if (!answer) return "untrusted";
  try {
    await native.folderTrustSet({ folder: question.folder, decision: answer });
  } catch (error) {
    console.warn("[trust] keeping the answer failed:", error);
    return "untrusted";
  }
  return answer;
}

/** What `path`'s folder would run (with `programs` looked for in its node_modules/.bin). */
export function inspectFolder(path: string, programs: string[] = []): Promise<FolderTrustInspection | null> {
  return native.folderTrustInspect({ path, programs }).catch(() => null);
}

/**
 * The folder's standing, asking the user when it names programs (or, `evenWhenClean`, in any
 * case) and nobody decided yet. Any failure counts as untrusted: nothing of the folder runs on
 * a guess.
 */
export async function folderTrust(
  path: string | null,
  reason: TrustReason,
  options: { programs?: string[]; evenWhenClean?: boolean } = {},
): Promise<TrustOutcome> {
  if (!path) return "clean";
  const seen = await inspectFolder(path, options.programs ?? []);
  if (!seen) return "untrusted";
  if (seen.decision) return seen.decision;
  if (!seen.hasAgentFiles && seen.runs.length === 0 && !options.evenWhenClean) return "clean";
  const pending = asking.get(seen.folder);
  if (pending) return pending;
  const outcome = askAndKeep({ folder: seen.folder, runs: seen.runs, reason, covers: seen.covers });
  asking.set(seen.folder, outcome);
  void outcome.finally(() => asking.delete(seen.folder));
  return outcome;
}

/** Forgets every question waiting (tests start each case from nothing). */
export function resetFolderTrust(): void {
  useFolderTrust.getState().answer(null);
  asking.clear();
  queue = Promise.resolve();
}
