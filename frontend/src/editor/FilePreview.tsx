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

/** The largest sound or video the window reads into memory to play it (see `useMediaSrc`). */
export const IN_WINDOW_MEDIA_LIMIT = 512 * 1024 * 1024;

/**
 * Where a preview loads from. The window's media player (GStreamer in WebKitGTK) cannot read
 * the window's own scheme, so in the window a sound or a video is fetched once and played from a
 * blob; over the loopback transport, and for images and PDF, the element loads the file itself.
 */
function useMediaSrc(path: string, kind: PreviewKind, size: number): { src: string | null; failed: boolean } {
  const viaBlob = (kind === "video" || kind === "audio") && window.location.protocol === "tavro:";
  const [blob, setBlob] = useState<{ path: string; url: string | null; failed: boolean } | null>(null);
  useEffect(() => {
    if (!viaBlob) return;
    if (size > IN_WINDOW_MEDIA_LIMIT) {
      setBlob({ path, url: null, failed: true });
      return;
    }
    const abort = new AbortController();
    let url: string | null = null;
    fetch(assetUrl(path), { signal: abort.signal })
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(`HTTP ${r.status}`))))
      .then((b) => {
        url = URL.createObjectURL(b);
        setBlob({ path, url, failed: false });
      })
      .catch((err: unknown) => {
        if (!abort.signal.aborted) {
          console.error("[FilePreview] Failed to load media:", err);
          setBlob({ path, url: null, failed: true });
        }
      });
    return () => {
      abort.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [path, viaBlob, size]);
  if (!viaBlob) return { src: assetUrl(path), failed: false };
  if (!blob || blob.path !== path) return { src: null, failed: false };
  return { src: blob.url, failed: blob.failed };
}

export function FilePreview({ path, state }: { path: string; state: PreviewState }) {
  const kind = previewKind(path);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [path]);
  const media = useMediaSrc(path, kind, state.size);
  const src = media.src ?? undefined;
  const broken = failed || media.failed;
  const onError = () => setFailed(true);
  if (kind === "image" && !broken)
    return (
      <div
        className="flex h-full items-center justify-center overflow-auto p-4"
        style={{ backgroundImage: "repeating-conic-gradient(rgba(127,127,127,.15) 0% 25%, transparent 0% 50%)", backgroundSize: "16px 16px" }}
        data-file-preview="image"
      >
        <img src={src} alt={path} loading="lazy" className="max-h-full max-w-full object-contain" onError={onError} />
      </div>
    );
  if (kind === "video" && !broken)
    return (
      <div className="h-full w-full bg-black" data-file-preview="video">
        {src && <video src={src} controls preload="metadata" className="h-full w-full object-contain" onError={onError} />}
      </div>
    );
  if (kind === "audio" && !broken)
    return (
      <div className="flex h-full items-center justify-center" data-file-preview="audio">
        {src && <audio src={src} controls preload="metadata" onError={onError} />}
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
