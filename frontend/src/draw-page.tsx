// Both windows' pages draw the same way: their app in strict mode, into the element their HTML gives.
import { type ReactNode, StrictMode } from "react";
import { createRoot } from "react-dom/client";

export function drawPage(rootId: string, app: ReactNode): void {
  const root = document.getElementById(rootId);
  if (!root) return;
  createRoot(root).render(<StrictMode>{app}</StrictMode>);
}
