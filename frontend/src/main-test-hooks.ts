// Every door the main page opens for browser automation, in one chunk that only test runs load
// (see test-hooks-gate.ts).
import { setTestProviderBaseUrls } from "./models/build";
import { exposeIpc, exposeOnWindow, exposePrefs } from "./test-hooks";
import { exposeTerminal } from "./terminal-test-hook";
import { exposeWorkbench } from "./workbench-test-hook";

export function exposeMainTestHooks(): void {
  exposeIpc();
  exposePrefs();
  // The hosted providers answer from a server of the test run on 127.0.0.1.
  exposeOnWindow("__TAVRO_PROVIDERS__", { setTestProviderBaseUrls });
  exposeTerminal();
  exposeWorkbench();
}
