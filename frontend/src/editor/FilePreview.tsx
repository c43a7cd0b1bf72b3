// Files that are not text: images, video, audio and PDF where the web view can show them.
import { useT } from "../i18n";
import { assetUrl, formatSize } from "./asset";

const IMAGE = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "ico"]);
const VIDEO = new Set(["mp4", "webm", "ogg", "mov"]);
const AUDIO = new Set(["mp3", "wav", "flac", "aac", "m4a"]);

export type PreviewKind = "image" | "video" | "audio" | "pdf" | null;

export function previewKind(path: string): PreviewKind {
  const dot = path.lastIndexOf(".");
  const ext = dot >= 0 ? path.slice(dot + 1).toLowerCase() : "";
  if (IMAGE.has(ext)) return "image";
  if (VIDEO.has(ext)) return "video";
  if (AUDIO.has(ext)) return "audio";
  if (ext === "pdf") return "pdf";
  return null;
}

export function FilePreview({ path, state }: { path: string; state: { status: "binary"; size: number } | { status: "toolarge"; size: number; limit: number } }) {
  const t = useT();
  const kind = previewKind(path);
  const src = assetUrl(path);
  if (kind === "image")
    return (
      <div className="flex h-full items-center justify-center overflow-auto p-4" style={{ backgroundImage: "repeating-conic-gradient(rgba(127,127,127,.15) 0% 25%, transparent 0% 50%)", backgroundSize: "16px 16px" }}>
        <img src={src} alt={path} loading="lazy" className="max-h-full max-w-full object-contain" />
      </div>
    );
  if (kind === "video") return <video src={src} controls className="h-full w-full bg-black object-contain" data-testid="video-preview" />;
  if (kind === "audio")
    return (
      <div className="flex h-full items-center justify-center">
        <audio src={src} controls />
      </div>
    );
  if (kind === "pdf") return <iframe src={src} title={path} className="h-full w-full border-0" />;
  return (
    <div className="flex h-full flex-col items-center justify-center gap-1 p-6 text-center">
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
