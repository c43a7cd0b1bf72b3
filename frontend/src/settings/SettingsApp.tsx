// The settings window's page: a header that is also the window's title bar, a navigation column
// with a search box, and the current section. Sections write preferences at once; the main window
// follows through the preference store, so there is no apply step. Closing only hides the window.
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { WindowControls } from "../appearance/window-controls";
import { useAppliedZoom } from "../appearance/zoom";
import { listen } from "../ipc";
import { useT } from "../i18n";
import { nativeWindow } from "../lib/native-plugins";
import { drawsWindowChrome, isMac } from "../lib/platform";
import { prefsStore } from "../lib/prefs";
import { cn } from "../lib/utils";
import { dragRegion, dragRegionHandlers } from "../workbench/frame/drag-region";
import { ThemedToaster, ThemeProvider } from "../theme";
import { TooltipProvider } from "../ui";
import { markSettingsDrawn } from "./first-draw";
import { SearchField, SET_SETTINGS_TAB_EVENT } from "./widgets";
import { matchesSettingsSearch, resolveSettingsTab, SECTION_GROUPS, SECTIONS, type SectionId } from "./navigation";
import { FolderTrustDialog } from "../ai/trust/FolderTrustDialog";

export const SETTINGS_TAB_EVENT = "tavro:settings-tab";

/** The section the page address asks for, else General. */
export function initialSection(search: string = typeof location === "undefined" ? "" : location.search): SectionId {
  return resolveSettingsTab(new URLSearchParams(search).get("tab")) ?? "general";
}

function closeWindow(): void {
  nativeWindow.close().catch((error: unknown) => console.error("[tavro] settings close failed:", error));
}

export function SettingsApp() {
  useEffect(() => {
    prefsStore.getState().init().catch((error: unknown) => console.error("[tavro] preferences failed to load:", error));
  }, []);
  return (
    <ThemeProvider backgroundSurface={false}>
      <TooltipProvider>
        <SettingsShell />
        <FolderTrustDialog />
        <ThemedToaster position="bottom-right" />
      </TooltipProvider>
    </ThemeProvider>
  );
}

function SettingsShell() {
  const t = useT();
  const [section, setSection] = useState<SectionId>(() => initialSection());
  const [query, setQuery] = useState("");
  useAppliedZoom();
  const hydrated = prefsStore((s) => s.hydrated);
  useEffect(() => {
    if (hydrated) markSettingsDrawn();
  }, [hydrated]);

  // Another window or a section asks for a section: a word that names none changes nothing.
  useEffect(() => {
    const go = (word: unknown) => {
      const next = resolveSettingsTab(word);
      if (next) setSection(next);
    };
    const onLocal = (e: Event) => go((e as CustomEvent<unknown>).detail);
    window.addEventListener(SET_SETTINGS_TAB_EVENT, onLocal);
    let stop: (() => void) | null = null;
    let live = true;
    listen<unknown>(SETTINGS_TAB_EVENT, (event) => go(event.payload)).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => {
        // No event connection: only the page's own requests switch sections.
      },
    );
    return () => {
      live = false;
      window.removeEventListener(SET_SETTINGS_TAB_EVENT, onLocal);
      stop?.();
    };
  }, []);

  // Escape closes (hides) the window, unless something on the page used the key first.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
      e.preventDefault();
      closeWindow();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const View = SECTIONS.find((s) => s.id === section)?.view;

  return (
    <div data-testid="settings-window" className="flex h-full flex-col bg-background text-foreground select-none">
      <header
        {...dragRegion}
        {...dragRegionHandlers}
        className={cn("flex h-[2.75rem] shrink-0 items-center gap-2 border-b border-border bg-card/70 px-3 backdrop-blur", isMac && "pl-[78px]")}
      >
        <h1 {...dragRegion} data-testid="settings-title" className="text-sm font-semibold">
          {t("settings.title")}
        </h1>
        <div {...dragRegion} className="h-full flex-1" />
        {drawsWindowChrome && <WindowControls closeOnly />}
      </header>
      <div className="zoom-content flex min-h-0 flex-1">
        <nav aria-label={t("settings.title")} className="no-scrollbar flex w-52 shrink-0 flex-col gap-3 overflow-y-auto border-r border-border p-3">
          <SearchField value={query} onChange={setQuery} label={t("settings.searchPlaceholder")} testId="settings-search" />
          {SECTION_GROUPS.map((group) => {
            const shown = group.sections.filter((s) => matchesSettingsSearch(s, t(s.label), query));
            if (shown.length === 0) return null;
            return (
              <div key={group.label}>
                <div className="mb-1 px-2 text-2xs font-medium tracking-wide text-muted-foreground uppercase">{t(group.label)}</div>
                <ul className="flex flex-col gap-0.5">
                  {shown.map((s) => (
                    <li key={s.id}>
                      <button
                        type="button"
                        data-testid={`nav-${s.id}`}
                        aria-current={s.id === section ? "page" : undefined}
                        onClick={() => setSection(s.id)}
                        className={cn(
                          "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50",
                          s.id === section && "bg-accent font-medium text-accent-foreground",
                        )}
                      >
                        <HugeiconsIcon icon={s.icon} size={14} className="shrink-0 text-muted-foreground" />
                        {t(s.label)}
                      </button>
                    </li>
                  ))}
                </ul>
              </div>
            );
          })}
        </nav>
        <main data-testid="settings-content" data-section={section} className="no-scrollbar min-w-0 flex-1 overflow-y-auto">
          <div className="mx-auto max-w-[40rem] px-6 py-6">{View && <View />}</div>
        </main>
      </div>
    </div>
  );
}
