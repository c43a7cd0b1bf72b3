import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { markBorderlessChrome } from "./appearance/chrome";
import { settingsDrawn } from "./settings/first-draw";
import { SettingsApp } from "./settings/SettingsApp";
import { startWindow } from "./shell/window-start";
import { syncDocumentLanguage } from "./i18n";
import { exposeIpc, exposePrefs } from "./test-hooks";

exposeIpc();
exposePrefs();
markBorderlessChrome();
syncDocumentLanguage();
// The native side hides this window on a close request. It is shown once its content is drawn.
startWindow("settings show failed:", { answerCloseRequests: false, ready: settingsDrawn });

const root = document.getElementById("settings-root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <SettingsApp />
    </StrictMode>,
  );
}
