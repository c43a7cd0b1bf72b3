// The settings page's doors for browser automation, loaded only by test runs (see test-hooks-gate.ts).
import { setTestProviderBaseUrls } from "./models/build";
import { exposeIpc, exposeOnWindow, exposePrefs } from "./test-hooks";

export function exposeSettingsTestHooks(): void {
  exposeIpc();
  exposePrefs();
  // The hosted providers answer from a server of the test run on 127.0.0.1.
  exposeOnWindow("__TAVRO_PROVIDERS__", { setTestProviderBaseUrls });
}
