// Wallpaper images, kept in the page's IndexedDB so they never leave the machine. Still images
// are shrunk and re-encoded as JPEG, which bounds the decoding cost of every start; animated
// ones are stored as they came, under a tighter size limit.

export const BG_DB_NAME = "tavro-bg-images";
const DB_VERSION = 1;
const STORE = "images";

const MIB = 1024 * 1024;
export const ANIMATED_LIMIT_BYTES = 10 * MIB;
export const STILL_LIMIT_BYTES = 30 * MIB;
export const MAX_STORED_SIDE = 2560;
const JPEG_QUALITY = 0.88;

export const NOT_AN_IMAGE = "This file isn't an image.";
export const DECODE_FAILED = "This image couldn't be decoded. Try a different file.";
export const QUOTA_EXCEEDED =
  "Not enough storage to save this image. Remove unused themes or backgrounds and try again.";
export const DB_BLOCKED = "IndexedDB blocked by another tab";

/** "512 B", "12 KB", "12.0 MB": the size the refusal messages quote. */
export function formatImageSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < MIB) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}

/** The refusal for a file of this size, or null when it may be stored. */
export function sizeLimitError(bytes: number, animated: boolean): string | null {
  const limit = animated ? ANIMATED_LIMIT_BYTES : STILL_LIMIT_BYTES;
  if (bytes <= limit) return null;
  const limitMb = Math.round(limit / MIB);
  const size = formatImageSize(bytes);
  return animated
    ? `Animated images are limited to ${limitMb} MB to keep things smooth. This one is ${size}.`
    : `Images are limited to ${limitMb} MB. This one is ${size}.`;
}

/** Whether the first bytes of a WebP file announce an animation (extended header, flag 0x02). */
export function isAnimatedWebpHeader(head: Uint8Array): boolean {
  if (head.length < 30) return false;
  const tag = (at: number) => String.fromCharCode(head[at]!, head[at + 1]!, head[at + 2]!, head[at + 3]!);
  return tag(0) === "RIFF" && tag(8) === "WEBP" && tag(12) === "VP8X" && (head[20]! & 0x02) !== 0;
}

async function readHead(blob: Blob, length: number): Promise<Uint8Array> {
  const part = blob.slice(0, length);
  // Blob.arrayBuffer is missing in some engines; a FileReader always works.
  if (typeof part.arrayBuffer === "function") return new Uint8Array(await part.arrayBuffer());
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsArrayBuffer(part);
  });
}

/** GIF and APNG always move; a WebP only when its header says so; anything else is still. */
export async function isAnimatedImage(file: Blob): Promise<boolean> {
  const type = file.type.toLowerCase();
  if (type === "image/gif" || type === "image/apng") return true;
  if (type !== "image/webp") return false;
  try {
    return isAnimatedWebpHeader(await readHead(file, 64));
  } catch {
    return false;
  }
}

/** The stored size of a still image: the longer side at most 2560, neither side below 1. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_STORED_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

async function encodeJpeg(bitmap: ImageBitmap, width: number, height: number): Promise<Blob> {
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(width, height);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("offscreen 2D context unavailable");
    ctx.drawImage(bitmap, 0, 0, width, height);
    return canvas.convertToBlob({ type: "image/jpeg", quality: JPEG_QUALITY });
  }
  const canvas = document.createElement("canvas");
  try {
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("canvas 2D context unavailable");
    ctx.drawImage(bitmap, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
    if (!blob) throw new Error("failed to encode image");
    return blob;
  } finally {
    // Gives the canvas's pixel memory back at once.
    canvas.width = 0;
    canvas.height = 0;
  }
}

async function shrinkToJpeg(file: Blob): Promise<Blob> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(DECODE_FAILED);
  }
  try {
    const { width, height } = scaledSize(bitmap.width, bitmap.height);
    return await encodeJpeg(bitmap, width, height);
  } finally {
    bitmap.close();
  }
}

// ---- the database ----

let connection: Promise<IDBDatabase> | null = null;

function openDb(): Promise<IDBDatabase> {
  connection ??= new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open(BG_DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
    };
    let blocked = false;
    request.onblocked = () => {
      blocked = true;
      reject(new Error(DB_BLOCKED));
    };
    request.onerror = () => reject(request.error ?? new Error("IndexedDB open failed"));
    request.onsuccess = () => {
      const db = request.result;
      // Opened after all, but the caller was already told it failed: nobody holds this one.
      if (blocked) {
        db.close();
        return;
      }
      const forget = () => {
        connection = null;
      };
      db.onclose = forget;
      // Another page wants a newer schema: step aside so that it can upgrade.
      db.onversionchange = () => {
        db.close();
        forget();
      };
      resolve(db);
    };
  }).catch((error: unknown) => {
    connection = null;
    throw error;
  });
  return connection;
}

function isQuotaError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "QuotaExceededError";
}

async function run<T>(mode: IDBTransactionMode, op: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDb();
  return new Promise<T>((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const request = op(tx.objectStore(STORE));
    const fail = () => {
      const error = request.error ?? tx.error;
      reject(isQuotaError(error) ? new Error(QUOTA_EXCEEDED) : (error ?? new Error("IndexedDB transaction failed")));
    };
    tx.oncomplete = () => resolve(request.result);
    tx.onerror = fail;
    tx.onabort = fail;
  });
}

/** Checks, converts and stores an image under a fresh id; errors carry the message to show. */
export async function importBgImage(file: File | Blob): Promise<{ id: string; blob: Blob }> {
  if (!file.type.startsWith("image/")) throw new Error(NOT_AN_IMAGE);
  const id = crypto.randomUUID();
  const animated = await isAnimatedImage(file);
  const refusal = sizeLimitError(file.size, animated);
  if (refusal) throw new Error(refusal);
  const blob = animated ? file : await shrinkToJpeg(file);
  await run("readwrite", (store) => store.put(blob, id));
  return { id, blob };
}

/** The stored image, or null when there is none under that id. */
export async function getBgImage(id: string): Promise<Blob | null> {
  const value = await run<unknown>("readonly", (store) => store.get(id));
  return value instanceof Blob ? value : null;
}

export async function deleteBgImage(id: string): Promise<void> {
  await run("readwrite", (store) => store.delete(id));
}
