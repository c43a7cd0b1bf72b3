// An image before and after, side by side; a click shows one at full size.
import { ArrowRight02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { baseName } from "../panel-model";
import { type ImagePair, type ImageSide, imageSubtitle, sizeText } from "./image-compare";

function Pane({ title, side, missing, onZoom }: { title: string; side: ImageSide | null; missing: string; onZoom: (src: string) => void }) {
  const [dims, setDims] = useState<{ w: number; h: number } | null>(null);
  return (
    <figure className="flex min-w-0 flex-1 flex-col gap-2">
      <figcaption className="text-xs font-medium">{title}</figcaption>
      {side ? (
        <>
          <button
            type="button"
            aria-label="Zoom in"
            onClick={() => onZoom(side.src)}
            className="grid min-h-40 flex-1 place-items-center rounded-lg border border-border bg-[repeating-conic-gradient(var(--muted)_0_25%,transparent_0_50%)] bg-[length:16px_16px] p-3"
          >
            <img
              src={side.src}
              alt={title}
              className="max-h-[50vh] max-w-full object-contain"
              onLoad={(e) => setDims({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
            />
          </button>
          <span className="text-[11px] text-muted-foreground" data-testid="image-caption">
            {dims ? `${dims.w} × ${dims.h} · ` : ""}
            {sizeText(side.size)}
          </span>
        </>
      ) : (
        <div className="grid min-h-40 flex-1 place-items-center rounded-lg border border-dashed border-border text-xs text-muted-foreground">
          {missing}
        </div>
      )}
    </figure>
  );
}

export function ImageCompare({ path, pair }: { path: string; pair: ImagePair }) {
  const [zoom, setZoom] = useState<string | null>(null);
  useEffect(() => {
    if (zoom === null) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setZoom(null);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [zoom]);
  return (
    <div data-testid="image-compare" className="flex h-full min-h-0 flex-col gap-4 overflow-auto p-4">
      <div>
        <p className="text-sm font-medium">{baseName(path)}</p>
        <p className="text-xs text-muted-foreground">{imageSubtitle(pair)}</p>
      </div>
      <div className="flex min-h-0 items-stretch gap-3">
        <Pane title="Before" side={pair.before} missing="No file yet" onZoom={setZoom} />
        <HugeiconsIcon icon={ArrowRight02Icon} size={16} className="shrink-0 self-center text-muted-foreground" aria-hidden />
        <Pane title="After" side={pair.after} missing="Removed" onZoom={setZoom} />
      </div>
      {zoom !== null && (
        <button type="button" className="fixed inset-0 z-50 grid place-items-center bg-black/80 p-6" onClick={() => setZoom(null)}>
          <img src={zoom} alt="" className="max-h-full max-w-full object-contain" />
        </button>
      )}
    </div>
  );
}
