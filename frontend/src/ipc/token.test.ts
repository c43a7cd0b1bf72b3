import { afterEach, describe, expect, it, vi } from "vitest";

/** The tab's session storage, which outlives a reload of the page. */
function stubTabStorage(items = new Map<string, string>()) {
  vi.stubGlobal("sessionStorage", {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  });
  return items;
}

function stubPage(hash: string, protocol = "http:", storage = new Map<string, string>()) {
  stubTabStorage(storage);
  const replaced: string[] = [];
  vi.stubGlobal("location", { protocol, host: "127.0.0.1:4321", hash, pathname: "/index.html", search: "?a=1" });
  vi.stubGlobal("history", { state: null, replaceState: (_s: unknown, _t: string, url: string) => replaced.push(url) });
  vi.resetModules();
  return replaced;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the loopback token", () => {
  it.each([
    { hash: "#token=abc123", token: "abc123", address: "/index.html?a=1" },
    { hash: "#token=abc123&tab=git", token: "abc123", address: "/index.html?a=1#tab=git" },
    { hash: "#tab=git&token=abc123", token: "abc123", address: "/index.html?a=1#tab=git" },
    { hash: "", token: null, address: null },
  ])("is taken from the fragment $hash and dropped from the address", async ({ hash, token, address }) => {
    const replaced = stubPage(hash);
    const { loopbackToken } = await import("./token");
    expect(loopbackToken()).toBe(token);
    expect(replaced).toEqual(address === null ? [] : [address]);
  });

  it("is kept for the tab, so a reload of the page keeps its access", async () => {
    const tab = new Map<string, string>();
    stubPage("#token=abc123", "http:", tab);
    expect((await import("./token")).loopbackToken()).toBe("abc123");
    const replaced = stubPage("", "http:", tab);
    expect((await import("./token")).loopbackToken()).toBe("abc123");
    expect(replaced).toEqual([]);
    // Another tab (its own storage) gets nothing; a newer token in the address wins.
    stubPage("");
    expect((await import("./token")).loopbackToken()).toBeNull();
    stubPage("#token=def456", "http:", tab);
    expect((await import("./token")).loopbackToken()).toBe("def456");
    expect(tab.get("tavro.loopback.token")).toBe("def456");
  });

  it("is not looked for on the app window's own scheme", async () => {
    const replaced = stubPage("#token=abc123", "tavro:");
    const { loopbackToken } = await import("./token");
    expect(loopbackToken()).toBeNull();
    expect(replaced).toEqual([]);
  });

  it("goes with every call as a bearer header and first on the event socket", async () => {
    stubPage("#token=abc123");
    const headers: Record<string, string>[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init?: RequestInit) => {
        headers.push({ ...(init?.headers as Record<string, string>) });
        return { status: 200, text: async () => "null" } as Response;
      }),
    );
    const sent: unknown[] = [];
    class Socket {
      binaryType = "blob";
      onopen: (() => void) | null = null;
      onmessage: ((ev: { data: unknown }) => void) | null = null;
      onerror: (() => void) | null = null;
      onclose: (() => void) | null = null;
      constructor(readonly url: string) {
        queueMicrotask(() => this.onopen?.());
      }
      send(data: unknown) {
        sent.push(data);
      }
      close() {}
    }
    vi.stubGlobal("WebSocket", Socket);
    const ipc = await import("./index");
    await ipc.invoke("get_launch_dir");
    expect(headers[0]?.["Authorization"]).toBe("Bearer abc123");
    void ipc.listen("e", () => {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent[0]).toBe("abc123");
  });
});
