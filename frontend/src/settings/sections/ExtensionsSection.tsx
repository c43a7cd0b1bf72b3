// Extensions: the three ways of giving the AI more abilities, one sub-page each. The sub-page
// shown at first is the one last asked for from outside the section (a "skills", "connectors" or
// "addons" tab word); the buttons switch without changing that.
import { type ComponentType, useEffect, useState } from "react";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { EXTENSIONS_SUB_EVENT, EXTENSIONS_SUBS, type ExtensionsSub, pendingExtensionsSub } from "../extensions-sub";
import { SectionHeader } from "../widgets";
import { ConnectorsPage } from "./extensions/ConnectorsPage";
import { InfoMark } from "./extensions/parts";
import { PluginsPage } from "./extensions/PluginsPage";
import { SkillsPage } from "./extensions/SkillsPage";

const PAGES: Record<ExtensionsSub, ComponentType> = { skills: SkillsPage, connectors: ConnectorsPage, plugins: PluginsPage };

export function ExtensionsSection() {
  const t = useT();
  const [shown, setShown] = useState<string>(() => pendingExtensionsSub);
  useEffect(() => {
    const follow = (e: Event) => setShown(String((e as CustomEvent<unknown>).detail));
    window.addEventListener(EXTENSIONS_SUB_EVENT, follow);
    return () => window.removeEventListener(EXTENSIONS_SUB_EVENT, follow);
  }, []);
  const current: ExtensionsSub = (EXTENSIONS_SUBS as readonly string[]).includes(shown) ? (shown as ExtensionsSub) : "skills";
  const Page = PAGES[current];

  return (
    <div data-testid="settings-section-extensions" data-sub={current}>
      <SectionHeader title={t("settings.nav.extensions")} />
      <div className="mb-5 flex items-center gap-2">
        <div role="tablist" aria-label={t("settings.nav.extensions")} className="inline-flex rounded-md border border-border p-0.5">
          {EXTENSIONS_SUBS.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === current}
              data-testid={`extensions-tab-${id}`}
              onClick={() => setShown(id)}
              className={cn(
                "rounded-sm px-3 py-1 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50",
                id === current ? "bg-accent font-medium text-accent-foreground" : "text-muted-foreground hover:text-foreground",
              )}
            >
              {t(`settings.sections.extensions.tab.${id}`)}
            </button>
          ))}
        </div>
        <InfoMark label={t("settings.sections.extensions.infoAria")} text={t("settings.sections.extensions.info")} testId="extensions-info" />
      </div>
      <Page />
    </div>
  );
}
