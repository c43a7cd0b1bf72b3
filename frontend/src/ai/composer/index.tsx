// The AI composer: the dock's input, its chips and popovers, the footer and the status strip.
import type { ReactNode } from "react";

export function AiComposerProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
export function ComposerInput() {
  return null;
}
export function ComposerFooter() {
  return null;
}
export function StatusStrip() {
  return null;
}
