import { describe, expect, it, vi } from "vitest";
import { loadOnce } from "./load-once";

describe("loadOnce", () => {
  it("fetches once and keeps the result", async () => {
    const fetch = vi.fn(async () => 42);
    const once = loadOnce(fetch);
    expect(once.loaded()).toBeNull();
    const [a, b] = await Promise.all([once.load(), once.load()]);
    expect([a, b, once.loaded()]).toEqual([42, 42, 42]);
    await once.load();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("fetches again after a failure", async () => {
    const fetch = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValueOnce("in");
    const once = loadOnce(fetch);
    await expect(once.load()).rejects.toThrow("offline");
    expect(once.loaded()).toBeNull();
    await expect(once.load()).resolves.toBe("in");
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it("tells its listeners once the result is in, and not after they unsubscribe", async () => {
    const once = loadOnce(async () => "code");
    const seen: (string | null)[] = [];
    const stop = once.subscribe(() => seen.push(once.loaded()));
    const gone = vi.fn();
    once.subscribe(gone)();
    await once.load();
    stop();
    await once.load();
    expect(seen).toEqual(["code"]);
    expect(gone).not.toHaveBeenCalled();
  });
});
