// The settings page's doors for browser automation, loaded only by test runs (see test-hooks-gate.ts).
import { exposeIpc, exposePrefs } from "./test-hooks";

export function exposeSettingsTestHooks(): void {
  exposeIpc();
  exposePrefs();
}
