// What the image comparison needs besides the views: media types, sizes and the two sides.
import { native } from "../../lib/native";

const MEDIA_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  svg: "image/svg+xml",
  ico: "image/x-icon",
};

/** The media type of an image path by its extension, or null when it names no image type. */
export function imageMediaType(path: string): string | null {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return null;
  return MEDIA_TYPES[path.slice(dot + 1).toLowerCase()] ?? null;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const kib = bytes / 1024;
  if (kib < 1024) return `${kib < 10 ? kib.toFixed(1) : Math.round(kib)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export interface ImageSide {
  src: string;
  size: number;
}

export interface ImagePair {
  before: ImageSide | null;
  after: ImageSide | null;
}

export type ImageSource =
  | { kind: "working"; repoRoot: string; path: string }
  | { kind: "commit"; repoRoot: string; sha: string; path: string };

const dataUrl = (mediaType: string, base64: string) => `data:${mediaType};base64,${base64}`;

/** Both sides of an image; a side that cannot be read is absent. */
export async function loadImagePair(source: ImageSource): Promise<ImagePair> {
  const type = imageMediaType(source.path);
  const blob = async (spec: string): Promise<ImageSide | null> => {
    try {
      const image = await native.gitShowImageBase64({ repoRoot: source.repoRoot, spec });
      return image ? { src: dataUrl(image.mediaType, image.base64), size: image.size } : null;
    } catch {
      return null;
    }
  };
  if (source.kind === "commit") {
    const [before, after] = await Promise.all([blob(`${source.sha}~1:${source.path}`), blob(`${source.sha}:${source.path}`)]);
    return { before, after };
  }
  const file = async (): Promise<ImageSide | null> => {
    try {
      const root = source.repoRoot.replace(/[\\/]+$/, "");
      const image = await native.fsReadImageBase64({ path: `${root}/${source.path}` });
      return { src: dataUrl(type ?? image.media_type, image.base64), size: image.size };
    } catch {
      return null;
    }
  };
  const [before, after] = await Promise.all([blob(`HEAD:${source.path}`), file()]);
  return { before, after };
}

export function imageSubtitle(pair: ImagePair): string {
  if (pair.before && pair.after) return "This image changed.";
  if (pair.before) return "You removed this image.";
  return "You added this image. Nothing existed here before.";
}
