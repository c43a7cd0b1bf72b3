import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Store = typeof import("./bg-image-store");
let store: Store;

beforeEach(async () => {
  // A fresh module per test: the cached database connection must not leak between tests.
  vi.resetModules();
  store = await import("./bg-image-store");
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const MIB = 1024 * 1024;

/** A blob of `size` bytes whose first bytes are `head`. */
function blobOf(size: number, type: string, head: Uint8Array = new Uint8Array()): Blob {
  const bytes = new Uint8Array(size);
  bytes.set(head.subarray(0, size));
  return new Blob([bytes], { type });
}

function webpHeader({ animated }: { animated: boolean }): Uint8Array {
  const h = new Uint8Array(64);
  const put = (at: number, text: string) => [...text].forEach((c, i) => (h[at + i] = c.charCodeAt(0)));
  put(0, "RIFF");
  put(8, "WEBP");
  put(12, "VP8X");
  h[20] = animated ? 0x12 : 0x10;
  return h;
}

describe("size and type checks", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [MIB - 1, "1024 KB"],
    [MIB, "1.0 MB"],
    [12 * MIB, "12.0 MB"],
    [31.26 * MIB, "31.3 MB"],
  ])("formats %d bytes as %s", (bytes, text) => {
    expect(store.formatImageSize(bytes)).toBe(text);
  });

  it("refuses a file that is not an image", async () => {
    await expect(store.importBgImage(blobOf(10, "text/plain"))).rejects.toThrow("This file isn't an image.");
    await expect(store.importBgImage(blobOf(10, ""))).rejects.toThrow("This file isn't an image.");
  });

  // Tens of megabytes through happy-dom's Blob take seconds on a busy machine: a wider limit.
  const BIG_BLOBS = { timeout: 30_000 };

  it("limits animated images to 10 MB", BIG_BLOBS, async () => {
    await expect(store.importBgImage(blobOf(12 * MIB, "image/gif"))).rejects.toThrow(
      "Animated images are limited to 10 MB to keep things smooth. This one is 12.0 MB.",
    );
    await expect(
      store.importBgImage(blobOf(11 * MIB, "image/webp", webpHeader({ animated: true }))),
    ).rejects.toThrow("Animated images are limited to 10 MB to keep things smooth. This one is 11.0 MB.");
  });

  it("limits other images to 30 MB", BIG_BLOBS, async () => {
    await expect(store.importBgImage(blobOf(31 * MIB, "image/png"))).rejects.toThrow(
      "Images are limited to 30 MB. This one is 31.0 MB.",
    );
    expect(store.sizeLimitError(30 * MIB, false)).toBeNull();
    expect(store.sizeLimitError(10 * MIB, true)).toBeNull();
    expect(store.sizeLimitError(10 * MIB + 1, true)).toMatch(/limited to 10 MB/);
  });

  it("tells animated from still images by type and WebP header", async () => {
    const cases: Array<[Blob, boolean]> = [
      [blobOf(100, "image/gif"), true],
      [blobOf(100, "IMAGE/APNG"), true],
      [blobOf(100, "image/png"), false],
      [blobOf(100, "image/webp", webpHeader({ animated: true })), true],
      [blobOf(100, "image/webp", webpHeader({ animated: false })), false],
      // Shorter than 30 bytes: still, whatever it holds.
      [blobOf(29, "image/webp", webpHeader({ animated: true })), false],
    ];
    for (const [blob, animated] of cases) expect(await store.isAnimatedImage(blob)).toBe(animated);
  });

  it.each([
    [1, 40_000, 1, 2560],
    [40_000, 1, 2560, 1],
    [4000, 3000, 2560, 1920],
    [1920, 1080, 1920, 1080],
    [2560, 2560, 2560, 2560],
  ])("stores a %dx%d image at %dx%d", (w, h, ew, eh) => {
    expect(store.scaledSize(w, h)).toEqual({ width: ew, height: eh });
  });
});

// ---- the conversion and the database, with stand-ins for what happy-dom lacks ----

/** An in-memory IndexedDB with the real one's event order: request result, then the transaction. */
function fakeIndexedDb({ quota = false } = {}) {
  const data = new Map<string, unknown>();
  const stores = new Set<string>();
  const later = (fn: () => void) => setTimeout(fn, 0);
  const db = {
    objectStoreNames: { contains: (name: string) => stores.has(name) },
    createObjectStore: (name: string) => stores.add(name),
    close() {},
    onclose: null,
    onversionchange: null,
    transaction(_name: string, _mode: string) {
      const tx: Record<string, unknown> & { error: unknown } = { error: null };
      const request = (op: () => unknown, fails = false) => {
        const req: { result: unknown; error: unknown } = { result: undefined, error: null };
        later(() => {
          if (fails) {
            req.error = tx.error = new DOMException("quota", "QuotaExceededError");
            (tx.onerror as (() => void) | undefined)?.();
            (tx.onabort as (() => void) | undefined)?.();
            return;
          }
          req.result = op();
          (tx.oncomplete as (() => void) | undefined)?.();
        });
        return req;
      };
      tx.objectStore = () => ({
        put: (value: unknown, key: string) => request(() => data.set(key, value) && key, quota),
        get: (key: string) => request(() => data.get(key)),
        delete: (key: string) => request(() => data.delete(key) && undefined),
      });
      return tx;
    },
  };
  const factory = {
    open(_name: string, _version: number) {
      const req: Record<string, unknown> = { result: db };
      later(() => {
        if (!stores.has("images")) (req.onupgradeneeded as () => void)();
        (req.onsuccess as () => void)();
      });
      return req;
    },
  };
  return { factory, data };
}

function stubCanvas() {
  const drawn: Array<{ width: number; height: number; type?: string; quality?: number }> = [];
  class FakeOffscreenCanvas {
    constructor(
      public width: number,
      public height: number,
    ) {}
    getContext() {
      return { drawImage: () => {} };
    }
    convertToBlob(options: { type: string; quality: number }) {
      drawn.push({ width: this.width, height: this.height, ...options });
      return Promise.resolve(new Blob([new Uint8Array(8)], { type: options.type }));
    }
  }
  vi.stubGlobal("OffscreenCanvas", FakeOffscreenCanvas);
  return drawn;
}

describe("importBgImage", () => {
  it("stores a large still image as a JPEG at most 2560 pixels long, and reads it back", async () => {
    const db = fakeIndexedDb();
    vi.stubGlobal("indexedDB", db.factory);
    const drawn = stubCanvas();
    const closed = vi.fn();
    vi.stubGlobal("createImageBitmap", () => Promise.resolve({ width: 6000, height: 4000, close: closed }));

    const { id, blob } = await store.importBgImage(blobOf(12 * MIB, "image/png"));
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(blob.type).toBe("image/jpeg");
    expect(drawn).toEqual([{ width: 2560, height: 1707, type: "image/jpeg", quality: 0.88 }]);
    expect(closed).toHaveBeenCalledOnce();
    expect(await store.getBgImage(id)).toBe(blob);

    await store.deleteBgImage(id);
    expect(await store.getBgImage(id)).toBeNull();
  });

  it("stores an animated image unchanged", async () => {
    const db = fakeIndexedDb();
    vi.stubGlobal("indexedDB", db.factory);
    const gif = blobOf(2 * MIB, "image/gif");
    const { id, blob } = await store.importBgImage(gif);
    expect(blob).toBe(gif);
    expect(db.data.get(id)).toBe(gif);
  });

  it("refuses an image that cannot be decoded, storing nothing", async () => {
    const db = fakeIndexedDb();
    vi.stubGlobal("indexedDB", db.factory);
    vi.stubGlobal("createImageBitmap", () => Promise.reject(new DOMException("bad", "InvalidStateError")));
    await expect(store.importBgImage(blobOf(100, "image/png"))).rejects.toThrow(
      "This image couldn't be decoded. Try a different file.",
    );
    expect(db.data.size).toBe(0);
  });

  it("reports an exhausted quota in words", async () => {
    vi.stubGlobal("indexedDB", fakeIndexedDb({ quota: true }).factory);
    await expect(store.importBgImage(blobOf(100, "image/gif"))).rejects.toThrow(
      "Not enough storage to save this image. Remove unused themes or backgrounds and try again.",
    );
  });
});
