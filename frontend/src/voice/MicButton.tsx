// The composer's microphone: the first press records, the second transcribes into the text.
import { Mic01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useRef, useState } from "react";
import { toast } from "../lib/toast";
import { translateNow, useT } from "../i18n";
import { prefsStore } from "../lib/prefs";
import { cn, errorText } from "../lib/utils";
import { Button, Spinner } from "../ui";
import { insertTranscript, sttCancelRecording, sttModelState, sttStartRecording, sttStopAndTranscribe } from "./voice";

export type MicPhase = "idle" | "recording" | "transcribing";

export interface MicButtonProps {
  /** A chat turn runs. */
  isBusy: boolean;
  /** Changes the composer's text from its current value. */
  setValue: (update: (current: string) => string) => void;
}

const TITLE = { idle: "ai.voice.record", recording: "ai.voice.recording", transcribing: "ai.voice.transcribing" } as const;

const logCancel = (error: unknown) => console.error("[voice] cancelling the recording failed:", error);

/** The microphone button, present only while voice input is on. */
export function VoiceInputButton(props: MicButtonProps) {
  const on = prefsStore((s) => s.voiceInputEnabled);
  return on ? <MicButton {...props} /> : null;
}

export function MicButton({ isBusy, setValue }: MicButtonProps) {
  const t = useT();
  const [phase, setPhaseState] = useState<MicPhase>("idle");
  const current = useRef<MicPhase>("idle");
  const mounted = useRef(true);
  const setPhase = (next: MicPhase) => {
    current.current = next;
    setPhaseState(next);
  };

  // The microphone never outlives its button: closing the composer or the dock ends a recording.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (current.current === "recording") void sttCancelRecording().catch(logCancel);
    };
  }, []);

  const start = async () => {
    try {
      const state = await sttModelState(prefsStore.getState().voiceModel);
      if (!state.installed) {
        toast.error(translateNow("ai.voice.noModelTitle"), { description: translateNow("ai.voice.noModelBody") });
        return;
      }
      await sttStartRecording();
      // The button went while the microphone opened.
      if (!mounted.current) {
        void sttCancelRecording().catch(logCancel);
        return;
      }
      setPhase("recording");
    } catch (error) {
      // Nothing changed here; a start that overlapped this one may have gone through.
      toast.error(translateNow("ai.voice.micError"), { description: errorText(error) });
    }
  };

  const stop = async () => {
    setPhase("transcribing");
    try {
      const { voiceModel, uiLanguage } = prefsStore.getState();
      const text = (await sttStopAndTranscribe(voiceModel, uiLanguage)).trim();
      if (text !== "") setValue((value) => insertTranscript(value, text));
    } catch (error) {
      toast.error(translateNow("ai.voice.transcribeError"), { description: errorText(error) });
      // A refused stop (a model missing) leaves the recording running: end it, the button is idle again.
      void sttCancelRecording().catch(logCancel);
    } finally {
      setPhase("idle");
    }
  };

  const press = () => {
    if (current.current === "idle") void start();
    else if (current.current === "recording") void stop();
  };

  const title = t(TITLE[phase]);
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      data-testid="ai-voice"
      data-phase={phase}
      aria-label={title}
      title={title}
      disabled={phase === "transcribing" || isBusy}
      onClick={press}
    >
      {phase === "transcribing" ? (
        <Spinner label={title} className="size-3.5" />
      ) : (
        <HugeiconsIcon icon={Mic01Icon} size={15} strokeWidth={1.75} className={cn(phase === "recording" && "animate-pulse text-destructive")} />
      )}
    </Button>
  );
}
