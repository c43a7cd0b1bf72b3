// Every door the main page opens for browser automation, in one chunk that only test runs load
// (see test-hooks-gate.ts).
import { exposeIpc, exposePrefs } from "./test-hooks";
import { exposeTerminal } from "./terminal-test-hook";
import { exposeWorkbench } from "./workbench-test-hook";

export function exposeMainTestHooks(): void {
  exposeIpc();
  exposePrefs();
  exposeTerminal();
  exposeWorkbench();
}
