// Speech input as the page sees it: the command wrappers, the models the settings offer, and
// how a transcript joins the composer's text.
import { native } from "../lib/native";
import type { VoiceModel } from "../lib/prefs";
import type { SttDownloadProgress, SttModelEntry, SttModelState } from "../lib/native-results";

export type { SttDownloadProgress, SttModelEntry, SttModelState };

export const sttModelState = (model: string): Promise<SttModelState> => native.sttModelState({ model });
export const sttModelStates = (): Promise<SttModelEntry[]> => native.sttModelStates();
export const sttDownloadModel = (model: string): Promise<null> => native.sttDownloadModel({ model });
export const sttDeleteModel = (model: string): Promise<null> => native.sttDeleteModel({ model });
export const sttStartRecording = (): Promise<null> => native.sttStartRecording();
export const sttStopAndTranscribe = (model: string, language?: string | null): Promise<string> =>
  native.sttStopAndTranscribe({ model, language: language ?? null });
export const sttCancelRecording = (): Promise<null> => native.sttCancelRecording();

/** Broadcast by a running model download. */
export const STT_DOWNLOAD_PROGRESS_EVENT = "tavro:stt-download-progress";

/** The speech models the settings offer, smallest first, with their download sizes. */
export const VOICE_MODELS: ReadonlyArray<{ id: VoiceModel; size: string }> = [
  { id: "tiny", size: "75 MB" },
  { id: "base", size: "142 MB" },
  { id: "small", size: "466 MB" },
];

/** The translation key of a model's label; a name outside the list has none. */
export function voiceModelLabelKey(model: string) {
  const known = VOICE_MODELS.find((m) => m.id === model);
  return known ? (`settings.sections.models.voice.model.${known.id}` as const) : null;
}

/** A download's progress as a whole percentage; 0 while the size is unknown. */
export function downloadPercent(progress: Pick<SttDownloadProgress, "downloaded" | "total">): number {
  const { downloaded, total } = progress;
  if (typeof total !== "number" || !(total > 0)) return 0;
  return Math.round((downloaded / total) * 100);
}

/**
 * The composer's text with a transcript added: a blank text becomes the transcript; otherwise the
 * text loses its trailing white space and gets one space and the transcript. An empty transcript
 * (after trimming) changes nothing.
 */
export function insertTranscript(current: string, transcript: string): string {
  const text = transcript.trim();
  if (text === "") return current;
  if (current.trim() === "") return text;
  return `${current.trimEnd()} ${text}`;
}
