// Voice typing: the switch for the composer's microphone, the speech model it uses, and that
// model's file (download with progress, or remove). What is on disk is asked for when the card
// shows and when the switch turns on; downloads started here are followed by their progress.
import { ArrowDown01Icon, CheckmarkCircle02Icon, Delete02Icon, Mic01Icon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import * as DropdownMenu from "radix-ui/dropdown-menu";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "../../lib/toast";
import { translateNow, useT } from "../../i18n";
import { listen } from "../../ipc";
import { prefsStore, setVoiceInputEnabled, setVoiceModel } from "../../lib/prefs";
import { errorText, withoutKey } from "../../lib/utils";
import { Button, useMounted, withFocusReturn } from "../../ui";
import {
  downloadPercent,
  STT_DOWNLOAD_PROGRESS_EVENT,
  sttDeleteModel,
  sttDownloadModel,
  type SttDownloadProgress,
  type SttModelEntry,
  sttModelStates,
  VOICE_MODELS,
  voiceModelLabelKey,
} from "../../voice";
import { logWrite, PrefToggle } from "../widgets";

const MENU_ITEM =
  "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground";
const MENU_CONTENT = "tavro-pill-in z-50 min-w-60 rounded-lg border border-border bg-popover p-1 text-xs text-popover-foreground shadow-lg";
const INSTALLED = "text-green-600 dark:text-green-400";

type Percentages = Readonly<Record<string, number>>;

/** A model's label in the current language; a name outside the list shows as it is. */
function labelNow(model: string): string {
  const key = voiceModelLabelKey(model);
  return key ? translateNow(key) : model;
}

/** The models on disk, keyed by name: empty until loaded and after a failed load. */
function useModelStates(): [Readonly<Record<string, SttModelEntry>>, () => void] {
  const [states, setStates] = useState<Readonly<Record<string, SttModelEntry>>>({});
  const latest = useRef(0);
  const alive = useMounted();
  const reload = useCallback(() => {
    // Only the newest load counts, and none after the card went.
    const ticket = ++latest.current;
    const take = (next: Record<string, SttModelEntry>) => {
      if (alive.current && ticket === latest.current) setStates(next);
    };
    sttModelStates().then(
      (list) => take(Object.fromEntries(list.map((entry) => [entry.model, entry]))),
      (error: unknown) => {
        console.error("[voice] reading the speech models failed:", error);
        take({});
      },
    );
  }, []);
  return [states, reload];
}

export function VoiceCard() {
  const t = useT();
  const enabled = prefsStore((s) => s.voiceInputEnabled);
  const chosen = prefsStore((s) => s.voiceModel);
  const [states, reload] = useModelStates();
  const [progress, setProgress] = useState<Percentages>({});

  // On first display, and again whenever the switch turns on.
  const wasOn = useRef<boolean | null>(null);
  useEffect(() => {
    if (wasOn.current === null || (enabled && !wasOn.current)) reload();
    wasOn.current = enabled;
  }, [enabled, reload]);

  // Progress of the downloads this card started; an event that arrives after its download
  // ended must not bring the progress text back.
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listen<SttDownloadProgress>(STT_DOWNLOAD_PROGRESS_EVENT, ({ payload }) => {
      setProgress((p) => (payload.model in p ? { ...p, [payload.model]: downloadPercent(payload) } : p));
    }).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      (error: unknown) => console.error("[voice] listening for download progress failed:", error),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  // A download or a removal ends in a toast and a fresh read of the models on disk.
  const settle = async (model: string, work: (model: string) => Promise<unknown>, done: "downloaded" | "removed", after?: () => void) => {
    try {
      await work(model);
      toast.success(translateNow(`settings.sections.models.voice.${done}`, { name: labelNow(model) }));
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      after?.();
      reload();
    }
  };

  const download = (model: string) => {
    setProgress((p) => ({ ...p, [model]: 0 }));
    return settle(model, sttDownloadModel, "downloaded", () => setProgress((p) => withoutKey(p, model)));
  };

  const remove = (model: string) => settle(model, sttDeleteModel, "removed");

  const label = (model: string) => {
    const key = voiceModelLabelKey(model);
    return key ? t(key) : model;
  };
  const chosenProgress = progress[chosen];
  let action;
  if (chosenProgress !== undefined) {
    action = (
      <span data-testid="voice-downloading" className="text-[11px] text-muted-foreground tabular-nums">
        {t("settings.sections.models.voice.downloading", { percent: chosenProgress })}
      </span>
    );
  } else if (states[chosen]?.installed) {
    action = (
      <span className="flex items-center gap-1.5">
        <span data-testid="voice-ready" className={`flex items-center gap-1 text-[11px] ${INSTALLED}`}>
          <HugeiconsIcon icon={CheckmarkCircle02Icon} size={13} strokeWidth={2} />
          {t("settings.sections.models.voice.installed")}
        </span>
        <Button
          variant="ghost"
          size="icon-xs"
          data-testid="voice-remove"
          aria-label={t("settings.sections.models.voice.remove")}
          title={t("settings.sections.models.voice.remove")}
          onClick={() => void remove(chosen)}
        >
          <HugeiconsIcon icon={Delete02Icon} size={13} strokeWidth={1.75} />
        </Button>
      </span>
    );
  } else {
    action = (
      <Button variant="outline" size="xs" data-testid="voice-download" onClick={() => void download(chosen)}>
        {t("settings.sections.models.voice.download")}
      </Button>
    );
  }

  return (
    <div data-testid="voice-card" className="rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5 text-[12.5px] font-medium">
            <HugeiconsIcon icon={Mic01Icon} size={14} strokeWidth={1.75} />
            {t("settings.sections.models.voice.title")}
          </div>
          <div className="mt-0.5 text-[10.5px] leading-snug text-muted-foreground">{t("settings.sections.models.voice.body")}</div>
        </div>
        <PrefToggle pref="voiceInputEnabled" label={t("settings.sections.models.voice.title")} write={setVoiceInputEnabled} />
      </div>
      {enabled && (
        <div className="mt-3 flex items-center justify-between gap-3">
          <DropdownMenu.Root>
            <DropdownMenu.Trigger asChild>
              <Button variant="outline" size="sm" data-testid="voice-model-button">
                {label(chosen)}
                <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={1.75} />
              </Button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content align="start" sideOffset={4} className={MENU_CONTENT} onCloseAutoFocus={withFocusReturn()}>
                {VOICE_MODELS.map((m) => {
                  const installed = states[m.id]?.installed === true;
                  const percent = progress[m.id];
                  let tag = m.size;
                  if (percent !== undefined) tag = `${percent}%`;
                  else if (installed) tag = t("settings.sections.models.voice.downloadedTag");
                  return (
                    <DropdownMenu.Item
                      key={m.id}
                      data-testid={`voice-model-${m.id}`}
                      data-chosen={m.id === chosen}
                      data-installed={installed}
                      className={MENU_ITEM}
                      onSelect={() => void setVoiceModel(m.id).catch(logWrite("voiceModel"))}
                    >
                      <span className="w-3.5">{m.id === chosen && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
                      <span className="font-medium">{label(m.id)}</span>
                      {installed && <HugeiconsIcon icon={CheckmarkCircle02Icon} size={12} strokeWidth={2} className={INSTALLED} />}
                      <span data-testid={`voice-model-tag-${m.id}`} className="ml-auto pl-3 text-muted-foreground tabular-nums">
                        {tag}
                      </span>
                    </DropdownMenu.Item>
                  );
                })}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
          {action}
        </div>
      )}
    </div>
  );
}
