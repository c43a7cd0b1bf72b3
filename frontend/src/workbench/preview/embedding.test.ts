import { afterEach, describe, expect, it, vi } from "vitest";
import type { AiHttpResponse } from "../../lib/native-ai-http";
import { type FetchHeaders, forbidsFraming, probeFraming, startProbe, verdictOf, verdictStore } from "./embedding";

const reply = (status: number, headers: Record<string, string> = {}): AiHttpResponse => ({ status, headers, body: new Uint8Array() });

describe("forbidsFraming", () => {
  it.each<[Record<string, string>, boolean]>([
    [{}, false],
    [{ "x-frame-options": "DENY" }, true],
    [{ "x-frame-options": " sameorigin " }, true],
    [{ "x-frame-options": " ALLOWALL " }, false],
    [{ "content-security-policy": "default-src 'self'" }, false],
    [{ "content-security-policy": "default-src 'self'; frame-ancestors 'none'" }, true],
    [{ "content-security-policy": "frame-ancestors 'self' https://a.example" }, true],
    [{ "content-security-policy": "Frame-Ancestors *" }, false],
    [{ "content-security-policy": "frame-ancestors https://a.example *" }, false],
    [{ "content-security-policy": "script-src 'self', frame-ancestors 'none'" }, true],
  ])("%o → %s", (headers, blocked) => {
    expect(forbidsFraming(headers)).toBe(blocked);
  });
});

describe("probeFraming", () => {
  it("asks with HEAD and falls back to GET when HEAD is refused", async () => {
    const asked: string[] = [];
    const fetchHeaders: FetchHeaders = async (_url, method) => {
      asked.push(method);
      return method === "HEAD" ? reply(405) : reply(200, { "x-frame-options": "DENY" });
    };
    expect(await probeFraming("https://a.example/", fetchHeaders)).toBe("blocked");
    expect(asked).toEqual(["HEAD", "GET"]);
  });

  it("is unknown when the request fails", async () => {
    expect(await probeFraming("https://a.example/", () => Promise.reject("refused"))).toBe("unknown");
  });

  it("is unknown when no answer comes in time, and the request is aborted", async () => {
    vi.useFakeTimers();
    try {
      let aborted = false;
      const fetchHeaders: FetchHeaders = (_url, _method, signal) =>
        new Promise((_resolve, reject) => signal.addEventListener("abort", () => ((aborted = true), reject("cancelled"))));
      const verdict = probeFraming("https://slow.example/", fetchHeaders);
      await vi.advanceTimersByTimeAsync(2500);
      expect(await verdict).toBe("unknown");
      expect(aborted).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("verdicts per origin", () => {
  afterEach(() => verdictStore.setState({ verdicts: {} }));

  it("test each remote origin once and never local ones", async () => {
    const fetchHeaders = vi.fn<FetchHeaders>(async () => reply(200, { "x-frame-options": "DENY" }));
    startProbe("http://localhost:5173/", fetchHeaders);
    startProbe("https://a.example/one", fetchHeaders);
    expect(verdictOf(verdictStore.getState().verdicts, "https://a.example/two")).toBe("probing");
    startProbe("https://a.example/two", fetchHeaders);
    await vi.waitFor(() => expect(verdictOf(verdictStore.getState().verdicts, "https://a.example/three")).toBe("blocked"));
    expect(fetchHeaders).toHaveBeenCalledTimes(1);
    expect(verdictOf(verdictStore.getState().verdicts, "http://localhost:5173/")).toBeNull();
    expect(verdictOf(verdictStore.getState().verdicts, "")).toBeNull();
  });
});
