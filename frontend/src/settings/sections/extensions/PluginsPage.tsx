// The Plugins sub-page: the claude agent's plugins with their switches, its marketplaces, and
// the dialog that adds one. Everything is asked of the agent program each time the page opens;
// every change ends with a fresh listing, so a switch that failed flips back.
import { Delete02Icon, PuzzleIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "../../../lib/toast";
import { useT } from "../../../i18n";
import { type MarketplaceInfo, native, type PluginInfo } from "../../../lib/native";
import { Badge, Button, Input, Spinner, useBusyAction, useMounted } from "../../../ui";
import { GroupCaption, Switch } from "../../widgets";
import { CardRow, PageHeader, Panel, SettingsDialog } from "./parts";

const k = (key: string) => `settings.sections.addons.${key}`;
const p = (key: string) => `settings.sections.addons.plugins.${key}`;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function AddMarketplaceDialog({ open, onOpenChange, onAdded }: { open: boolean; onOpenChange: (open: boolean) => void; onAdded: () => void }) {
  const t = useT();
  const [source, setSource] = useState("");
  const [submitting, runSubmit] = useBusyAction();
  const input = useRef<HTMLInputElement>(null);
  const blank = source.trim() === "";

  const submit = async () => {
    const trimmed = source.trim();
    if (trimmed === "" || submitting) return;
    await runSubmit(async () => {
      await native.claudeMarketplaceAdd({ source: trimmed });
      toast.success(t(p("marketplaceAdded")));
      setSource("");
      onOpenChange(false);
      onAdded();
    });
  };

  return (
    <SettingsDialog
      open={open}
      onOpenChange={onOpenChange}
      testId="marketplace-add-dialog"
      title={t(p("addMarketplace"))}
      description={t(p("addMarketplaceHint"))}
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        input.current?.focus();
      }}
    >
      <Input
        ref={input}
        data-testid="marketplace-source"
        value={source}
        placeholder="owner/repo  ·  https://…  ·  /path/to/marketplace"
        className="font-mono text-xs"
        onChange={(e) => setSource(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !submitting) {
            e.preventDefault();
            void submit();
          }
        }}
      />
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="outline" data-testid="marketplace-cancel" onClick={() => onOpenChange(false)}>
          {t(p("cancel"))}
        </Button>
        <Button size="sm" data-testid="marketplace-submit" disabled={blank || submitting} onClick={() => void submit()}>
          {submitting ? <Spinner label={t(p("add"))} /> : t(p("add"))}
        </Button>
      </div>
    </SettingsDialog>
  );
}

function serversText(t: (key: string, params?: Record<string, number>) => string, count: number): string {
  return count === 1 ? t(p("oneServer")) : t(p("manyServers"), { count });
}

export function PluginsPage() {
  const t = useT();
  const [plugins, setPlugins] = useState<PluginInfo[] | null>(null);
  const [marketplaces, setMarketplaces] = useState<MarketplaceInfo[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const mounted = useMounted();

  const load = useCallback(async () => {
    setError(null);
    try {
      const [pluginList, marketplaceList] = await Promise.all([native.claudePluginsList(), native.claudeMarketplacesList()]);
      if (!mounted.current) return;
      setPlugins(pluginList);
      setMarketplaces(marketplaceList);
    } catch (failure) {
      if (!mounted.current) return;
      setPlugins([]);
      setError(errorText(failure));
    }
  }, []);

  useEffect(() => void load(), [load]);

  const setEnabled = async (plugin: PluginInfo, enabled: boolean) => {
    setBusy(plugin.id);
    setPlugins((list) => list?.map((row) => (row.id === plugin.id ? { ...row, enabled } : row)) ?? list);
    try {
      await native.claudePluginSetEnabled({ plugin: plugin.id, enabled });
    } catch (failure) {
      toast.error(errorText(failure));
    }
    if (mounted.current) setBusy(null);
    await load();
  };

  const removeMarketplace = async (name: string) => {
    setBusy(`mkt:${name}`);
    try {
      await native.claudeMarketplaceRemove({ name });
      toast.success(t(p("marketplaceRemoved")));
    } catch (failure) {
      toast.error(errorText(failure));
    }
    if (mounted.current) setBusy(null);
    await load();
  };

  let body;
  if (plugins === null) {
    body = (
      <div data-testid="plugins-loading" className="flex items-center gap-2 py-6 text-xs text-muted-foreground">
        <Spinner label={t(p("loading"))} />
        {t(p("loading"))}
      </div>
    );
  } else if (error !== null) {
    body = (
      <Panel testId="plugins-error">
        <p>{t(p("error"))}</p>
        <Button size="sm" variant="outline" className="mt-3" data-testid="plugins-retry" onClick={() => void load()}>
          {t(p("retry"))}
        </Button>
      </Panel>
    );
  } else {
    body = (
      <>
        <GroupCaption>{t(p("installedLabel"))}</GroupCaption>
        {plugins.length === 0 ? (
          <Panel testId="plugins-empty">
            <p className="font-medium text-foreground">{t(p("emptyTitle"))}</p>
            <p className="mt-1">{t(p("emptyBody"))}</p>
          </Panel>
        ) : (
          <ul data-testid="plugins-list" className="flex flex-col gap-2">
            {plugins.map((plugin) => (
              <CardRow key={plugin.id} data-testid="plugin-row" data-plugin={plugin.id} className="py-3">
                <HugeiconsIcon icon={PuzzleIcon} size={16} className="shrink-0 text-muted-foreground" />
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-1.5 text-[12.5px] font-medium">
                    <span data-testid="plugin-name">{plugin.name}</span>
                    <Badge variant="muted" data-testid="plugin-scope">
                      {plugin.scope === "project" ? t(p("scopeProject")) : t(p("scopeUser"))}
                    </Badge>
                  </div>
                  <div data-testid="plugin-detail" className="mt-0.5 truncate text-[10.5px] text-muted-foreground">
                    {plugin.marketplace}
                    {plugin.mcpServerCount > 0 && ` · ${serversText(t, plugin.mcpServerCount)}`}
                  </div>
                </div>
                <Switch
                  label={plugin.name}
                  testId="plugin-switch"
                  checked={plugin.enabled}
                  disabled={busy === plugin.id}
                  onCheckedChange={(value) => void setEnabled(plugin, value)}
                />
              </CardRow>
            ))}
          </ul>
        )}
        {marketplaces.length > 0 && (
          <>
            <GroupCaption>{t(p("marketplacesLabel"))}</GroupCaption>
            <ul data-testid="marketplaces-list" className="flex flex-col gap-2">
              {marketplaces.map((m) => (
                <CardRow key={m.name} data-testid="marketplace-row" data-marketplace={m.name}>
                  <div className="min-w-0 flex-1">
                    <div className="text-[12.5px] font-medium">{m.name}</div>
                    <div className="truncate font-mono text-[10.5px] text-muted-foreground">{m.origin}</div>
                  </div>
                  <Button
                    size="icon-xs"
                    variant="ghost"
                    data-testid="marketplace-remove"
                    title={t(p("removeMarketplace"))}
                    aria-label={t(p("removeMarketplace"))}
                    disabled={busy === `mkt:${m.name}`}
                    onClick={() => void removeMarketplace(m.name)}
                  >
                    <HugeiconsIcon icon={Delete02Icon} />
                  </Button>
                </CardRow>
              ))}
            </ul>
          </>
        )}
      </>
    );
  }

  return (
    <div data-testid="plugins-page">
      <PageHeader keys={k} action={{ label: t(p("addMarketplace")), testId: "marketplace-add", onClick: () => setAdding(true) }} />
      {body}
      <AddMarketplaceDialog open={adding} onOpenChange={setAdding} onAdded={() => void load()} />
    </div>
  );
}
