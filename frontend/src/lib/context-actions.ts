// Trimming of command output before it goes into a prompt for the AI.

export type TrimCategory = "git" | "compilers" | "tests" | "linters" | "packages" | "builds";

export interface TrimResult {
  text: string;
  compressed: boolean;
  savedTokens: number;
  beforeTokens: number;
  category: TrimCategory | null;
}

export function estimateTokens(text: string): number {
  return Math.ceil(text.length / 4);
}

export function trimOutputForAi(text: string): TrimResult {
  return { text, compressed: false, savedTokens: 0, beforeTokens: estimateTokens(text), category: null };
}
