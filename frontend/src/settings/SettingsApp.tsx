import { useEffect } from "react";
import { useAppliedZoom } from "../appearance/zoom";
import { useT } from "../i18n";
import { prefsStore } from "../lib/prefs";
import { ThemeProvider } from "../theme";

// The settings window's page; its sections come with their own features.
export function SettingsApp() {
  useEffect(() => {
    prefsStore.getState().init().catch((error: unknown) => console.error("[tavro] preferences failed to load:", error));
  }, []);
  return (
    <ThemeProvider backgroundSurface={false}>
      <SettingsBody />
    </ThemeProvider>
  );
}

function SettingsBody() {
  const t = useT();
  useAppliedZoom();
  return (
    <main className="p-6 text-foreground">
      <h1 data-testid="settings-title" className="text-lg font-semibold">
        {t("settings.title")}
      </h1>
    </main>
  );
}
