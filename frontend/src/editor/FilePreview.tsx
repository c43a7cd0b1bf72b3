// Files that are not text: images, video, audio and PDF where the web view can show them. A
// file the web view cannot decode after all gets the same notice as any other binary file.
import { useEffect, useState } from "react";
import { useT } from "../i18n";
import { assetUrl, formatSize } from "./asset";

const IMAGE = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "ico"]);
const VIDEO = new Set(["mp4", "webm", "ogg", "mov"]);
const AUDIO = new Set(["mp3", "wav", "flac", "aac", "m4a"]);

export type PreviewKind = "image" | "video" | "audio" | "pdf" | null;

export function previewKind(path: string): PreviewKind {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (IMAGE.has(ext)) return "image";
  if (VIDEO.has(ext)) return "video";
  if (AUDIO.has(ext)) return "audio";
  if (ext === "pdf") return "pdf";
  return null;
}

type PreviewState = { status: "binary"; size: number } | { status: "toolarge"; size: number; limit: number };

export function FilePreview({ path, state }: { path: string; state: PreviewState }) {
  const kind = previewKind(path);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [path]);
  const src = assetUrl(path);
  const onError = () => setFailed(true);
  if (kind === "image" && !failed)
    return (
      <div
        className="flex h-full items-center justify-center overflow-auto p-4"
        style={{ backgroundImage: "repeating-conic-gradient(rgba(127,127,127,.15) 0% 25%, transparent 0% 50%)", backgroundSize: "16px 16px" }}
        data-file-preview="image"
      >
        <img src={src} alt={path} loading="lazy" className="max-h-full max-w-full object-contain" onError={onError} />
      </div>
    );
  if (kind === "video" && !failed)
    return (
      <div className="h-full w-full bg-black" data-file-preview="video">
        <video src={src} controls preload="metadata" className="h-full w-full object-contain" onError={onError} />
      </div>
    );
  if (kind === "audio" && !failed)
    return (
      <div className="flex h-full items-center justify-center" data-file-preview="audio">
        <audio src={src} controls preload="metadata" onError={onError} />
      </div>
    );
  if (kind === "pdf")
    return (
      <div className="h-full w-full" data-file-preview="pdf">
        <iframe src={src} title={path} className="h-full w-full border-0" />
      </div>
    );
  return <NoPreview state={state} />;
}

function NoPreview({ state }: { state: PreviewState }) {
  const t = useT();
  return (
    <div className="flex h-full flex-col items-center justify-center gap-1 p-6 text-center" data-file-preview="none">
      {state.status === "toolarge" ? (
        <>
          <div className="text-sm font-medium">{t("editor.tooLarge.title")}</div>
          <div className="text-xs text-muted-foreground">{t("editor.tooLarge.detail", { size: formatSize(state.size), limit: formatSize(state.limit) })}</div>
        </>
      ) : (
        <>
          <div className="text-sm font-medium">{t("editor.unsupported.title")}</div>
          <div className="text-xs text-muted-foreground">{t("editor.unsupported.detail", { size: formatSize(state.size) })}</div>
        </>
      )}
    </div>
  );
}
