// Files the user attaches: chosen or pasted ones, ones named by path, and dropped images.
import { native } from "../../lib/native";
import type { Attachment } from "./types";

/** Text files above this size are skipped. */
export const MAX_TEXT_ATTACHMENT_BYTES = 200_000;

export const FILE_CHOOSER_ACCEPT =
  "image/*,.txt,.md,.json,.yaml,.yml,.toml,.sh,.zsh,.bash,.py,.js,.jsx,.ts,.tsx,.rs,.go,.java,.c,.cpp,.h,.hpp,.html,.css,.csv,.log,.env,.config,.conf,.ini,Dockerfile,.dockerfile";

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export const isImagePath = (path: string) => /\.(png|jpe?g|gif|webp|bmp|svg)$/i.test(path);

function base64Of(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

/** A chosen or pasted file as an attachment, or null when it is skipped. */
export async function readChosenFile(file: File): Promise<Attachment | null> {
  const id = `${file.name}-${file.size}-${file.lastModified}`;
  if (file.type.startsWith("image/")) {
    const mediaType = file.type || "image/png";
    const base64 = base64Of(new Uint8Array(await file.arrayBuffer()));
    let path: string | undefined;
    try {
      path = await native.fsWriteTempImage({ base64, mediaType });
    } catch (error) {
      console.warn("materializeImagePath failed:", error);
    }
    return { id, name: file.name, kind: "image", mediaType, url: `data:${mediaType};base64,${base64}`, size: file.size, path };
  }
  if (file.size > MAX_TEXT_ATTACHMENT_BYTES) return null;
  return { id, name: file.name, kind: "text", mediaType: file.type || "text/plain", text: await file.text(), size: file.size };
}

/** A file named by path, read as text; null when it is not text. */
export async function readFileByPath(path: string): Promise<Attachment | null> {
  const result = await native.fsReadFile({ path });
  if (result.kind !== "text") {
    console.warn("attachFileByPath: skipped non-text file", path);
    return null;
  }
  return { id: `path-${path}`, name: baseName(path), kind: "text", mediaType: "text/plain", text: result.content, size: result.size };
}

/** The dropped paths that are images, read as image attachments. */
export async function readDroppedImages(paths: readonly string[]): Promise<Attachment[]> {
  const out: Attachment[] = [];
  for (const path of paths) {
    if (!isImagePath(path)) continue;
    let image;
    try {
      image = await native.fsReadImageBase64({ path });
    } catch (error) {
      console.warn("attachImagePaths failed:", error);
      continue;
    }
    out.push({
      id: `path-${path}`,
      name: baseName(path),
      kind: "image",
      mediaType: image.media_type,
      url: `data:${image.media_type};base64,${image.base64}`,
      size: image.size,
      path,
    });
  }
  return out;
}

/** Appends the attachments whose id is not there yet. */
export function withAttachments(list: readonly Attachment[], added: readonly Attachment[]): Attachment[] {
  const ids = new Set(list.map((a) => a.id));
  const out = [...list];
  for (const a of added) {
    if (ids.has(a.id)) continue;
    ids.add(a.id);
    out.push(a);
  }
  return out;
}

/** Whether a window position (CSS pixels, or device pixels beyond the window) lies in the rectangle. */
export function pointInside(
  pos: { x: number; y: number },
  rect: { left: number; top: number; right: number; bottom: number },
  view: { width: number; height: number; ratio: number },
): boolean {
  let { x, y } = pos;
  if (x > view.width || y > view.height) {
    x /= view.ratio || 1;
    y /= view.ratio || 1;
  }
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}
