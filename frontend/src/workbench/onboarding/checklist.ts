// The getting-started checklist's state: its progress comes from other parts of the window (the
// agent's sign-in, the chat sessions, the source-control state); only whether it was seen and
// whether it is gone for good are stored.
import { NEW_CHAT_TITLE } from "../../ai/sessions";

export const STEP_COUNT = 3;

export interface StepSources {
  /** The `claude` agent reported itself signed in (not merely installed). */
  claudeSignedIn: boolean;
  sessionTitles: readonly string[];
  upstream: string | null;
}

/** Which steps are done, in order: sign in, ask something, back up. */
export function stepsDone({ claudeSignedIn, sessionTitles, upstream }: StepSources): [boolean, boolean, boolean] {
  return [claudeSignedIn, sessionTitles.some((t) => t !== NEW_CHAT_TITLE), upstream !== null && upstream !== ""];
}

export interface ChecklistInput {
  /** Preferences loaded, the sources answered once and the short settling time over. */
  ready: boolean;
  seen: boolean;
  dismissed: boolean;
  done: number;
}

export interface ChecklistDecision {
  /** `onboardingSeen` is to be stored as true. */
  markSeen: boolean;
  /** `onboardingDismissed` is to be stored as true. */
  markDismissed: boolean;
  shown: boolean;
}

export function decideChecklist({ ready, seen, dismissed, done }: ChecklistInput): ChecklistDecision {
  const none = done === 0;
  const all = done >= STEP_COUNT;
  // A step done before the checklist was ever shown: the user needs no introduction.
  const early = !seen && done > 0;
  return {
    markSeen: ready && none && !seen && !dismissed,
    markDismissed: ready && !dismissed && (all || early),
    shown: ready && !dismissed && !all && !early,
  };
}

export type ChecklistLook = "hidden" | "modal" | "pill";

/** A modal card while nothing is done and it was not skipped in this page; else the pill. */
export function checklistLook(shown: boolean, done: number, skipped: boolean): ChecklistLook {
  if (!shown) return "hidden";
  return done === 0 && !skipped ? "modal" : "pill";
}
