// The "ask AI" offer on a failed command's block. The AI dock sits above the terminal, so the
// workbench registers the offer when it starts (workbench/ai-host.tsx); until then a block offers
// nothing.
import { singleSlot } from "../../lib/single-slot";

export interface AskAiOffer {
  /** A hook: whether the composer can take a question now. */
  useAvailable(): boolean;
  /** Puts the question into the composer and focuses it. */
  ask(prompt: string): void;
}

const NO_OFFER: AskAiOffer = { useAvailable: () => false, ask: () => {} };
const offer = singleSlot("the ask-AI offer", NO_OFFER);

/** Provided once, before the first terminal draws: its hook runs in every block's tools. */
export const provideAskAi = offer.provide;

export function askAiOffer(): AskAiOffer {
  return offer.get();
}
