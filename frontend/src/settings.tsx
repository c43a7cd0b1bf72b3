import "./styles.css";
import { drawPage } from "./draw-page";
import { markBorderlessChrome } from "./appearance/chrome";
import { settingsDrawn } from "./settings/first-draw";
import { SettingsApp } from "./settings/SettingsApp";
import { startWindow } from "./workbench/window-start";
import { addEnglishTexts, syncDocumentLanguage } from "./i18n";
import { enSettings } from "./i18n/en-settings";
import { testHooksWanted } from "./test-hooks-gate";

// Test runs only, in place before the page draws (see main.tsx).
const testHooks = testHooksWanted()
  ? import("./settings-test-hooks").then((m) => m.exposeSettingsTestHooks(), (error: unknown) => console.error("[tavro] test hooks failed:", error))
  : null;
markBorderlessChrome();
// This page's texts come with its code; the main window does without them.
addEnglishTexts(enSettings);
syncDocumentLanguage();
// The native side hides this window on a close request. It is shown once its content is drawn.
startWindow("settings show failed:", { answerCloseRequests: false, ready: settingsDrawn });

const draw = () => drawPage("settings-root", <SettingsApp />);
if (testHooks) void testHooks.then(draw);
else draw();
