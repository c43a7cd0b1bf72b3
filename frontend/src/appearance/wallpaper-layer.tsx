// The wallpaper behind the main window's workspace: the stored image, and over it a scrim in
// the theme's background colour whose opacity sets how much of the image shows through.
import { type CSSProperties, useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { prefsStore, readBackgroundShadow } from "../lib/prefs";
import { isAnimatedType, RESIZE_SETTLE_MS, wallpaperLook } from "./wallpaper";

/** Which image to show: the shadows until the preferences have loaded, then the preferences. */
function useWallpaperId(): string | null {
  const hydrated = prefsStore((s) => s.hydrated);
  const kind = prefsStore((s) => s.backgroundKind);
  const id = prefsStore((s) => s.backgroundImageId);
  const [shadow] = useState(readBackgroundShadow);
  if (!hydrated) return shadow.active ? shadow.imageId : null;
  return kind === "image" && typeof id === "string" && id !== "" ? id : null;
}

function useResizing(): boolean {
  const [resizing, setResizing] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      setResizing(true);
      clearTimeout(timer);
      timer = setTimeout(() => setResizing(false), RESIZE_SETTLE_MS);
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      clearTimeout(timer);
    };
  }, []);
  return resizing;
}

function useHidden(): boolean {
  const [hidden, setHidden] = useState(() => document.visibilityState === "hidden");
  useEffect(() => {
    const onChange = () => setHidden(document.visibilityState === "hidden");
    document.addEventListener("visibilitychange", onChange);
    return () => document.removeEventListener("visibilitychange", onChange);
  }, []);
  return hidden;
}

interface LoadedImage {
  id: string;
  url: string;
  animated: boolean;
}

/** Loads the image of `id` into an object URL; `ready` turns true one frame after it is set. */
function useImage(id: string | null): { image: LoadedImage | null; ready: boolean } {
  const [image, setImage] = useState<LoadedImage | null>(null);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    setReady(false);
    if (id === null) {
      setImage(null);
      return;
    }
    let live = true;
    let frame = 0;
    // A separate module: pages without a wallpaper never load the image store.
    import("./bg-image-store")
      .then((store) => store.getBgImage(id))
      .catch(() => null)
      .then((blob) => {
        if (!live) return;
        if (!blob) {
          setImage(null);
          return;
        }
        setImage({ id, url: URL.createObjectURL(blob), animated: isAnimatedType(blob.type) });
        frame = requestAnimationFrame(() => live && setReady(true));
      });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, [id]);

  // Each URL lives until the next one replaces it or the layer goes.
  useEffect(() => {
    if (!image) return;
    return () => URL.revokeObjectURL(image.url);
  }, [image]);

  return { image: image && image.id === id ? image : null, ready };
}

const LAYER: CSSProperties = {
  position: "fixed",
  inset: 0,
  zIndex: 0,
  pointerEvents: "none",
  transition: "opacity 200ms ease-out",
};

export function WallpaperLayer() {
  const id = useWallpaperId();
  const { image, ready } = useImage(id);
  const resizing = useResizing();
  const hidden = useHidden();
  const visibility = prefsStore((s) => s.backgroundOpacity);
  const blur = prefsStore((s) => s.backgroundBlur);
  const shown = image !== null && ready;

  useEffect(() => {
    if (!shown) return;
    const root = document.documentElement;
    root.setAttribute("data-wallpaper", "on");
    return () => root.removeAttribute("data-wallpaper");
  }, [shown]);

  if (id === null) return null;
  const look = wallpaperLook({
    url: image?.url ?? null,
    ready,
    animated: image?.animated ?? false,
    resizing,
    hidden,
    visibility: Number.isFinite(visibility) ? visibility : 0.5,
    blur: Number.isFinite(blur) ? blur : 0,
  });
  return createPortal(
    <>
      <div
        className="tavro-bg-surface"
        aria-hidden="true"
        style={{
          ...LAYER,
          backgroundImage: look.image,
          backgroundPosition: "center",
          backgroundSize: "cover",
          backgroundRepeat: "no-repeat",
          opacity: look.surfaceOpacity,
          filter: look.filter,
          transform: look.transform,
          willChange: "transform",
        }}
      />
      <div
        className="tavro-bg-scrim"
        aria-hidden="true"
        style={{ ...LAYER, background: "var(--background)", opacity: look.scrimOpacity }}
      />
    </>,
    document.body,
  );
}
