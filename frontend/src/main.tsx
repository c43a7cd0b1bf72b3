import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { mainWindowReady, startMainWindow } from "./shell/lifecycle/start-main-window";
import { MainApp } from "./shell/MainApp";
import { startWindow } from "./shell/window-start";
import { syncDocumentLanguage } from "./i18n";
import { exposeIpc, exposePrefs } from "./test-hooks";
import { holdKeysFor, installTypeahead } from "./terminal/typeahead";

exposeIpc();
exposePrefs();
// The terminal view's mount hook, in a chunk of its own.
void import("./terminal-test-hook").then((m) => m.exposeTerminal());
void import("./workbench-test-hook").then((m) => m.exposeWorkbench());
syncDocumentLanguage();
// Keys typed as soon as the window shows wait for the first terminal.
installTypeahead();
holdKeysFor(null);
// The window shows with its first content: the first terminal's prompt, or another restored view.
startWindow("window.show failed:", { answerCloseRequests: true, ready: mainWindowReady() });

// Old terminal sessions are closed and the launch directory fixed before anything is drawn.
void startMainWindow().then(() => {
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <MainApp />
    </StrictMode>,
  );
});
