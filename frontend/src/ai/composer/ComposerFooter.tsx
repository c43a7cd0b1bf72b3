// Below the input: the model choice (the claude agent's aliases, or the providers' models and the
// custom endpoints), the microphone while voice input is on, the attach button and Send or Stop.
import { ArrowDown01Icon, ArrowUp02Icon, Attachment01Icon, SquareIcon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useRef } from "react";
import { useStore } from "zustand";
import { useT } from "../../i18n";
import { prefsStore, setClaudeCliModel } from "../../lib/prefs";
import { cn, takePickedFiles } from "../../lib/utils";
import { Button } from "../../ui";
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "../../ui/frame-menu";
import { VoiceInputButton } from "../../voice";
import { useChatStore } from "../chat-store";
import { CLAUDE_CLI_MODELS, claudeCliModelRow, claudeRowVersion } from "../runtime";
import { useClaudeRunsSession } from "../runtime/use-model";
import { ApiModelPicker, openModelSettings } from "./ApiModelPicker";
import { FILE_CHOOSER_ACCEPT } from "./attachments";
import { useCanSend, useComposerPart } from "./context";
import { isBusyStatus } from "./store";

function ClaudeModelMenu() {
  const t = useT();
  const chosen = useStore(prefsStore, (s) => s.claudeCliModel);
  // The versions follow the model the agent reports.
  useChatStore((s) => s.claudeResolvedModel);
  const current = claudeCliModelRow(chosen);
  return (
    <Menu>
      <MenuTrigger asChild>
        <Button variant="ghost" size="xs" title={t("ai.composer.claudeModelHint")} className="text-muted-foreground">
          {current.short}
          <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={1.75} />
        </Button>
      </MenuTrigger>
      <MenuContent side="top" align="start" className="min-w-60">
        {CLAUDE_CLI_MODELS.map((row) => {
          const version = claudeRowVersion(row);
          return (
            <MenuItem key={row.id} onSelect={() => void setClaudeCliModel(row.id)}>
              <span className="w-3.5">{row.id === current.id && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
              <span className="font-medium">{row.short}</span>
              {version && <span className="text-muted-foreground">{version}</span>}
              <span className="ml-auto pl-3 text-muted-foreground">{row.hint}</span>
            </MenuItem>
          );
        })}
        <MenuSeparator />
        <MenuItem onSelect={openModelSettings}>{t("ai.composer.aiSettings")}</MenuItem>
      </MenuContent>
    </Menu>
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
      {claude ? <ClaudeModelMenu /> : <ApiModelPicker />}
      <div className="ml-auto flex items-center gap-1">
        <VoiceInputButton isBusy={isBusy} setValue={composer.setValue} />
        <input
          ref={chooser}
          type="file"
          multiple
          accept={FILE_CHOOSER_ACCEPT}
          className="hidden"
          onChange={(e) => {
            const files = takePickedFiles(e.target);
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
