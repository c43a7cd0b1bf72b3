// The providers' models and the custom endpoints in the composer's footer: a search, the tabs
// All / Favorites / Recent, a rail of providers and one row per model with its capability meters.
// A model whose provider has no key is not chosen: the models settings open instead, where the
// key is entered, so the next message cannot fail for want of one.
import { ArrowDown01Icon, StarIcon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useRef, useState } from "react";
import { useStore } from "zustand";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { prefsStore } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Button, MenuSearchInput, Popover, PopoverContent, PopoverTrigger } from "../../ui";
import { toggleFavoriteModel, useChatStore } from "../chat-store";
import { AI_MODELS, compatModelId, isCompatModelId, type ModelEntry, resolveModel } from "../../models/catalog";
import { ProviderIcon } from "../providers/ProviderIcon";
import { useEffectiveModel } from "../runtime/use-model";
import {
  emptyTextOf,
  modelUsable,
  type PickerTab,
  pickerModels,
  type ProviderFilter,
  railProviders,
  tabModels,
} from "./model-picker-model";

export function openModelSettings(): void {
  native.openSettingsWindow({ tab: "models" }).catch((error: unknown) => console.error("[tavro] open settings failed:", error));
}

const TABS: readonly PickerTab[] = ["all", "favorites", "recent"];
const TAB_TEXT = { all: "ai.composer.tabAll", favorites: "ai.composer.tabFavorites", recent: "ai.composer.tabRecent" } as const;
const EMPTY_TEXT = { noFavorites: "ai.composer.noFavorites", noRecent: "ai.composer.noRecent", noMatch: "ai.composer.noModelMatch" } as const;
const METERS = [
  ["intelligence", "ai.composer.intelligence"],
  ["speed", "ai.composer.speed"],
  ["cost", "ai.composer.affordability"],
] as const;

function Meter({ label, value }: { label: string; value: number }) {
  const t = useT();
  const title = t("ai.composer.meter", { label, value });
  return (
    <span role="img" aria-label={title} title={title} data-meter={label} className="flex items-end gap-px">
      {[1, 2, 3, 4, 5].map((step) => (
        <span key={step} className={cn("w-0.5 rounded-[1px]", step <= value ? "bg-foreground/70" : "bg-muted-foreground/25")} style={{ height: 3 + step }} />
      ))}
    </span>
  );
}

function ModelRow({ entry, selected, favorite, showProvider, onChoose, onStar }: {
  entry: ModelEntry;
  selected: boolean;
  favorite: boolean;
  showProvider: boolean;
  onChoose: () => void;
  onStar: (() => void) | null;
}) {
  const t = useT();
  return (
    <div className={cn("group flex items-center gap-1 rounded-md pl-1 hover:bg-accent", selected && "bg-accent/60")}>
      {onStar ? (
        <button
          type="button"
          data-testid={`model-favorite-${entry.id}`}
          aria-label={t(favorite ? "ai.composer.unfavorite" : "ai.composer.favorite")}
          title={t(favorite ? "ai.composer.unfavorite" : "ai.composer.favorite")}
          aria-pressed={favorite}
          className={cn("rounded p-0.5 text-muted-foreground hover:text-foreground", !favorite && "opacity-40 group-hover:opacity-100")}
          onClick={onStar}
        >
          <HugeiconsIcon icon={StarIcon} size={12} strokeWidth={favorite ? 2.5 : 1.5} className={cn(favorite && "fill-current")} />
        </button>
      ) : (
        <span className="w-4 shrink-0" />
      )}
      <button
        type="button"
        data-testid={`model-option-${entry.id}`}
        aria-current={selected || undefined}
        className="flex min-w-0 flex-1 items-center gap-2 px-1 py-1.5 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        onClick={onChoose}
      >
        {showProvider && <ProviderIcon provider={entry.provider} size={13} />}
        <span className="min-w-0 flex-1">
          <span className="block truncate font-medium">{entry.label}</span>
          <span className="block truncate text-[10.5px] text-muted-foreground">{entry.description}</span>
        </span>
        <span className="flex shrink-0 items-end gap-1.5">
          {METERS.map(([key, label]) => (
            <Meter key={key} label={t(label)} value={entry.capabilities[key]} />
          ))}
        </span>
        <span className="w-3.5 shrink-0">{selected && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
      </button>
    </div>
  );
}

/** The API model picker of the footer. */
export function ApiModelPicker() {
  const t = useT();
  const current = useChatStore((s) => s.selectedModelId);
  const keys = useChatStore((s) => s.apiKeys);
  const favorites = useStore(prefsStore, (s) => s.favoriteModelIds);
  const recent = useStore(prefsStore, (s) => s.recentModelIds);
  const endpoints = useStore(prefsStore, (s) => s.customEndpoints);
  // The label follows the configurable models' ids too.
  useStore(prefsStore, (s) => s.openrouterModelId + s.ollamaModelId + s.openaiCompatibleModelId);
  const label = useEffectiveModel().label;
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<PickerTab>("all");
  const [provider, setProvider] = useState<ProviderFilter>("all");
  const search = useRef<HTMLInputElement>(null);

  let usable = true;
  try {
    usable = modelUsable(resolveModel(current, endpoints), keys);
  } catch {
    // An id the catalogue does not know has no provider to configure.
  }

  const models = [...AI_MODELS, ...endpoints.map((e) => resolveModel(compatModelId(e.id), endpoints))];
  const rail = railProviders(keys, endpoints.length > 0);
  const shown = pickerModels(models, { tab, provider, query, favorites, recent });
  const chosenRail = rail.find((r) => r.id === provider);
  const change = (next: boolean) => {
    setOpen(next);
    if (!next) setQuery("");
  };
  // Clicks inside the popover leave the typing in the search field.
  const thenSearch = (run: () => void) => () => {
    run();
    search.current?.focus();
  };
  const choose = (entry: ModelEntry) => {
    change(false);
    if (!modelUsable(entry, keys)) {
      openModelSettings();
      return;
    }
    useChatStore.getState().setSelectedModelId(entry.id);
  };
  const tabCount = (which: PickerTab) => tabModels(models, which, favorites, recent).length;

  return (
    <Popover open={open} onOpenChange={change}>
      <PopoverTrigger asChild>
        <Button
          variant="ghost"
          size="xs"
          data-testid="model-picker"
          data-usable={usable}
          title={usable ? t("ai.composer.apiModel", { label }) : t("ai.composer.noKey", { label })}
          className={usable ? "text-muted-foreground" : "text-amber-600 dark:text-amber-400"}
        >
          {label}
          <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={1.75} />
        </Button>
      </PopoverTrigger>
      <PopoverContent
        side="top"
        align="start"
        sideOffset={6}
        data-testid="model-picker-popover"
        className="flex max-h-[70vh] w-[30rem] max-w-[calc(100vw-1rem)] flex-col gap-1.5 p-1.5 text-xs"
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          search.current?.focus();
        }}
      >
        <MenuSearchInput ref={search} value={query} data-testid="model-search" label={t("ai.composer.searchModels")} onChange={(e) => setQuery(e.target.value)} />
        <div role="tablist" className="flex gap-0.5 rounded-md bg-muted p-0.5">
          {TABS.map((which) => {
            const count = tabCount(which);
            return (
              <button
                key={which}
                type="button"
                role="tab"
                data-testid={`model-tab-${which}`}
                aria-selected={tab === which}
                onClick={thenSearch(() => setTab(which))}
                className={cn(
                  "flex-1 rounded px-2 py-1 font-medium text-muted-foreground hover:text-foreground",
                  tab === which && "bg-background text-foreground shadow-sm",
                )}
              >
                {t(TAB_TEXT[which])}
                {count > 0 && <span className="ml-1 text-muted-foreground">{count}</span>}
              </button>
            );
          })}
        </div>
        <div className="flex min-h-0 flex-1 gap-1.5">
          <div className="flex w-32 shrink-0 flex-col gap-0.5" data-testid="model-provider-rail">
            {[{ id: "all" as const, label: t("ai.composer.allProviders"), configured: true }, ...rail].map((row) => (
              <button
                key={row.id}
                type="button"
                data-testid={`model-provider-${row.id}`}
                aria-pressed={provider === row.id}
                title={row.configured ? row.label : t("ai.composer.providerNotConfigured", { label: row.label })}
                onClick={thenSearch(() => setProvider(row.id))}
                className={cn(
                  "flex items-center gap-1.5 truncate rounded px-2 py-1 text-left hover:bg-accent",
                  provider === row.id && "bg-accent font-medium text-accent-foreground",
                  !row.configured && "text-muted-foreground/70",
                )}
              >
                {row.id !== "all" && <ProviderIcon provider={row.id} size={12} />}
                <span className="truncate">{row.label}</span>
              </button>
            ))}
          </div>
          <div className="min-w-0 flex-1 overflow-y-auto" data-testid="model-list">
            {chosenRail && !chosenRail.configured && (
              <div data-testid="model-configure" className="mb-1 flex items-center gap-2 rounded-md border border-border px-2 py-1.5">
                <span className="flex-1">{t("ai.composer.configureProvider", { label: chosenRail.label })}</span>
                <Button
                  variant="outline"
                  size="xs"
                  onClick={() => {
                    change(false);
                    openModelSettings();
                  }}
                >
                  {t("ai.composer.open")}
                </Button>
              </div>
            )}
            {shown.length === 0 ? (
              <p className="px-2 py-3 text-center text-muted-foreground">{t(EMPTY_TEXT[emptyTextOf(tab, tabCount(tab))])}</p>
            ) : (
              shown.map((entry) => {
                const favorite = favorites.includes(entry.id);
                return (
                  <ModelRow
                    key={entry.id}
                    entry={entry}
                    selected={entry.id === current}
                    favorite={favorite}
                    showProvider={provider === "all"}
                    onChoose={() => choose(entry)}
                    // Only catalogue models can be kept as favourites.
                    onStar={
                      isCompatModelId(entry.id)
                        ? null
                        : thenSearch(() => {
                            toggleFavoriteModel(entry.id).catch((error: unknown) => console.warn("[ai] saving the favourites failed:", error));
                          })
                    }
                  />
                );
              })
            )}
          </div>
        </div>
      </PopoverContent>
    </Popover>
  );
}

