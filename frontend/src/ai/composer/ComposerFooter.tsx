// Below the input: the model choice (the claude agent's aliases, or the providers' models and the
// custom endpoints), the microphone while voice input is on, the attach button and Send or Stop.
import { ArrowDown01Icon, ArrowUp02Icon, Attachment01Icon, SquareIcon, StarIcon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { DropdownMenu } from "radix-ui";
import { useRef } from "react";
import { useStore } from "zustand";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { prefsStore, setClaudeCliModel } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Button, withFocusReturn } from "../../ui";
import { VoiceInputButton } from "../../voice";
import { toggleFavoriteModel, useChatStore } from "../chat-store";
import { AI_MODELS, compatModelId, type ModelEntry, resolveModel } from "../providers/catalog";
import { ProviderIcon } from "../providers/ProviderIcon";
import { CLAUDE_CLI_MODELS, claudeCliModelRow, claudeRowVersion, effectiveModel } from "../runtime";
import { useClaudeRunsSession } from "../runtime/use-model";
import { FILE_CHOOSER_ACCEPT } from "./attachments";
import { useCanSend, useComposerPart } from "./context";
import { isBusyStatus } from "./store";

const openModelSettings = () => {
  native.openSettingsWindow({ tab: "models" }).catch((error: unknown) => console.error("[tavro] open settings failed:", error));
};

function ClaudeModelMenu() {
  const t = useT();
  const chosen = useStore(prefsStore, (s) => s.claudeCliModel);
  // The versions follow the model the agent reports.
  useChatStore((s) => s.claudeResolvedModel);
  const current = claudeCliModelRow(chosen);
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <Button variant="ghost" size="xs" title={t("ai.composer.claudeModelHint")} className="text-muted-foreground">
          {current.short}
          <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={1.75} />
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          side="top"
          align="start"
          sideOffset={6}
          className="tavro-pill-in z-50 min-w-60 rounded-lg border border-border bg-popover p-1 text-xs text-popover-foreground shadow-lg"
          onCloseAutoFocus={withFocusReturn()}
        >
          {CLAUDE_CLI_MODELS.map((row) => {
            const version = claudeRowVersion(row);
            return (
              <DropdownMenu.Item
                key={row.id}
                className="flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground"
                onSelect={() => void setClaudeCliModel(row.id)}
              >
                <span className="w-3.5">{row.id === current.id && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
                <span className="font-medium">{row.short}</span>
                {version && <span className="text-muted-foreground">{version}</span>}
                <span className="ml-auto pl-3 text-muted-foreground">{row.hint}</span>
              </DropdownMenu.Item>
            );
          })}
          <DropdownMenu.Separator className="my-1 h-px bg-border" />
          <DropdownMenu.Item
            className="flex cursor-default items-center rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground"
            onSelect={openModelSettings}
          >
            {t("ai.composer.aiSettings")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

const MENU_ITEM =
  "group flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground";
const MENU_LABEL = "px-2 pt-1.5 pb-1 text-[10.5px] font-medium text-muted-foreground";

function ModelItem({ entry, current, favorite }: { entry: ModelEntry; current: string; favorite: boolean }) {
  const t = useT();
  return (
    <DropdownMenu.Item
      data-testid={`model-option-${entry.id}`}
      title={entry.description}
      className={MENU_ITEM}
      onSelect={() => useChatStore.getState().setSelectedModelId(entry.id)}
    >
      <span className="w-3.5">{entry.id === current && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
      <ProviderIcon provider={entry.provider} size={13} />
      <span className="min-w-0">
        <span className="block truncate font-medium">{entry.label}</span>
        <span className="block truncate text-[10.5px] text-muted-foreground">{entry.description}</span>
      </span>
      <span className="ml-auto pl-3 whitespace-nowrap text-muted-foreground">{entry.hint}</span>
      <button
        type="button"
        data-testid={`model-favorite-${entry.id}`}
        aria-label={t("ai.composer.toggleFavorite")}
        aria-pressed={favorite}
        title={t("ai.composer.toggleFavorite")}
        className={cn("rounded p-0.5 text-muted-foreground hover:text-foreground", !favorite && "opacity-0 group-data-highlighted:opacity-100")}
        // The star only marks the model; it does not choose it.
        onClick={(e) => {
          e.preventDefault();
          e.stopPropagation();
          toggleFavoriteModel(entry.id).catch((error: unknown) => console.warn("[ai] saving the favourites failed:", error));
        }}
      >
        <HugeiconsIcon icon={StarIcon} size={12} strokeWidth={favorite ? 2.5 : 1.5} className={cn(favorite && "fill-current")} />
      </button>
    </DropdownMenu.Item>
  );
}

/** The providers' models, favourites first, then the custom endpoints. */
export function ApiModelMenu() {
  const t = useT();
  const current = useChatStore((s) => s.selectedModelId);
  const favorites = useStore(prefsStore, (s) => s.favoriteModelIds);
  const endpoints = useStore(prefsStore, (s) => s.customEndpoints);
  // The label follows the configurable models' ids too.
  useStore(prefsStore, (s) => s.openrouterModelId + s.ollamaModelId + s.openaiCompatibleModelId);
  const label = effectiveModel().label;
  const favoriteEntries = AI_MODELS.filter((m) => favorites.includes(m.id));
  const endpointEntries = endpoints.map((e) => resolveModel(compatModelId(e.id), endpoints));
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <Button variant="ghost" size="xs" data-testid="model-picker" title={t("ai.composer.apiModel", { label })} className="text-muted-foreground">
          {label}
          <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={1.75} />
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          side="top"
          align="start"
          sideOffset={6}
          className="tavro-pill-in z-50 max-h-[70vh] w-80 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-xs text-popover-foreground shadow-lg"
          onCloseAutoFocus={withFocusReturn()}
        >
          {favoriteEntries.length > 0 && (
            <>
              <DropdownMenu.Label className={MENU_LABEL}>{t("ai.composer.favorites")}</DropdownMenu.Label>
              {favoriteEntries.map((m) => (
                <ModelItem key={`fav-${m.id}`} entry={m} current={current} favorite />
              ))}
              <DropdownMenu.Separator className="my-1 h-px bg-border" />
            </>
          )}
          {AI_MODELS.map((m) => (
            <ModelItem key={m.id} entry={m} current={current} favorite={favorites.includes(m.id)} />
          ))}
          {endpointEntries.length > 0 && (
            <>
              <DropdownMenu.Separator className="my-1 h-px bg-border" />
              <DropdownMenu.Label className={MENU_LABEL}>{t("ai.composer.customEndpoints")}</DropdownMenu.Label>
              {endpointEntries.map((m) => (
                <DropdownMenu.Item
                  key={m.id}
                  data-testid={`model-option-${m.id}`}
                  title={m.description}
                  className={MENU_ITEM}
                  onSelect={() => useChatStore.getState().setSelectedModelId(m.id)}
                >
                  <span className="w-3.5">{m.id === current && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
                  <ProviderIcon provider={m.provider} size={13} />
                  <span className="min-w-0 truncate font-medium">{m.label}</span>
                  <span className="ml-auto pl-3 whitespace-nowrap text-muted-foreground">{m.hint}</span>
                </DropdownMenu.Item>
              ))}
            </>
          )}
          <DropdownMenu.Separator className="my-1 h-px bg-border" />
          <DropdownMenu.Item className={MENU_ITEM} onSelect={openModelSettings}>
            {t("ai.composer.aiSettings")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function ComposerFooter() {
  const t = useT();
  // The footer follows what it shows, not every key typed above it.
  const composer = useComposerPart((s) => ({ setValue: s.setValue, addFiles: s.addFiles, stop: s.stop, submit: s.submit }));
  const isBusy = useChatStore((s) => isBusyStatus(s.agentMeta.status));
  const canSend = useCanSend();
  const claude = useClaudeRunsSession();
  const chooser = useRef<HTMLInputElement>(null);
  return (
    <div className="flex items-center gap-1 px-1.5 pb-1.5">
      {claude ? <ClaudeModelMenu /> : <ApiModelMenu />}
      <div className="ml-auto flex items-center gap-1">
        <VoiceInputButton isBusy={isBusy} setValue={composer.setValue} />
        <input
          ref={chooser}
          type="file"
          multiple
          accept={FILE_CHOOSER_ACCEPT}
          className="hidden"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = "";
            if (files.length > 0) void composer.addFiles(files);
          }}
        />
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={t("ai.composer.attach")}
          title={t("ai.composer.attach")}
          disabled={isBusy}
          onClick={() => chooser.current?.click()}
        >
          <HugeiconsIcon icon={Attachment01Icon} size={15} strokeWidth={1.75} />
        </Button>
        {isBusy ? (
          <Button variant="secondary" size="icon-sm" data-testid="ai-stop" aria-label={t("ai.composer.stop")} title={t("ai.composer.stop")} onClick={composer.stop}>
            <HugeiconsIcon icon={SquareIcon} size={13} strokeWidth={2} />
          </Button>
        ) : (
          <Button
            size="icon-sm"
            data-testid="ai-send"
            aria-label={t("ai.composer.send")}
            title={t("ai.composer.sendTitle")}
            disabled={!canSend}
            className={cn(!canSend && "opacity-50")}
            onClick={() => void composer.submit()}
          >
            <HugeiconsIcon icon={ArrowUp02Icon} size={15} strokeWidth={2} />
          </Button>
        )}
      </div>
    </div>
  );
}
