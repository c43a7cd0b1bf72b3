import "./styles.css";
import { drawPage } from "./draw-page";
import { mainWindowReady, startMainWindow } from "./workbench/lifecycle/start-main-window";
import { MainApp, windowStateRestored } from "./workbench/MainApp";
import { startWindow } from "./workbench/window-start";
import { syncDocumentLanguage } from "./i18n";
import { testHooksWanted } from "./test-hooks-gate";
import { holdKeysFor, installTypeahead } from "./terminal/typeahead";

// Test runs only: the automation doors, in a chunk a user's window never loads. They are in place
// before the page draws, so that a test that sees the page can use them.
const testHooks = testHooksWanted()
  ? import("./main-test-hooks").then((m) => m.exposeMainTestHooks(), (error: unknown) => console.error("[tavro] test hooks failed:", error))
  : null;
syncDocumentLanguage();
// Keys typed as soon as the window shows wait for the first terminal.
installTypeahead();
holdKeysFor(null);
// The window shows with its first content: the first terminal's prompt, or another restored view.
startWindow("window.show failed:", { answerCloseRequests: true, ready: mainWindowReady() });

// Old terminal sessions are closed and the launch directory fixed before anything is drawn.
// The saved layout is restored before the first render, which waits for it this long at most.
const RESTORE_WAIT_MS = 2000;

void Promise.all([startMainWindow(), testHooks]).then(async () => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // A failed restore is the workbench's to report: the page draws all the same.
  await Promise.race([windowStateRestored().catch(() => {}), new Promise<void>((resolve) => (timer = setTimeout(resolve, RESTORE_WAIT_MS)))]);
  clearTimeout(timer);
  drawPage("root", <MainApp />);
});
