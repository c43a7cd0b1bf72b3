// @vitest-environment node
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { describe, expect, it } from "vitest";
import { frameLayout, portAnswers } from "./presets";

describe("frameLayout", () => {
  it.each([
    ["responsive", 800, 600, { kind: "fill" }],
    ["desktop", 1000, 500, { kind: "scaled", width: 1440, height: 500 / (1000 / 1440), scale: 1000 / 1440 }],
    ["desktop", 1600, 500, { kind: "scaled", width: 1600, height: 500, scale: 1 }],
    ["laptop", 0, 0, { kind: "scaled", width: 1280, height: 0, scale: 1 }],
    ["mobile", 300, 648, { kind: "device", width: 390, height: 600 / (300 / 390), scale: 300 / 390, boxWidth: 300 }],
    ["tablet", 1000, 40, { kind: "device", width: 834, height: 0, scale: 1, boxWidth: 834 }],
  ] as const)("%s in %i × %i", (id, w, h, layout) => {
    const got = frameLayout(id, w, h);
    expect(got.kind).toBe(layout.kind);
    for (const [k, v] of Object.entries(layout)) if (typeof v === "number") expect((got as unknown as Record<string, number>)[k]).toBeCloseTo(v, 6);
  });
});

describe("portAnswers", () => {
  // Node's fetch knows no "no-cors"; the request is otherwise the page's.
  const to127 = (url: RequestInfo | URL, init?: RequestInit) => fetch(String(url).replace("localhost", "127.0.0.1"), { ...init, mode: undefined });
  const listen = (server: Server) => new Promise<number>((resolve) => server.listen(0, "127.0.0.1", () => resolve((server.address() as AddressInfo).port)));

  it("is true for a port where a server answers", async () => {
    const server = createServer((_req, res) => res.end("hi"));
    const port = await listen(server);
    try {
      // A generous limit: Node's first fetch loads its HTTP client, which on a busy machine took
      // longer than the probe's own second. The limit matters only for the silent server below.
      expect(await portAnswers(port, to127, 30_000)).toBe(true);
    } finally {
      server.close();
    }
  });

  it("is false for a port where nothing listens, and for a server that never answers", async () => {
    const closed = createServer();
    const free = await listen(closed);
    await new Promise((r) => closed.close(r));
    expect(await portAnswers(free, to127)).toBe(false);

    const silent = createServer(() => {});
    const port = await listen(silent);
    try {
      expect(await portAnswers(port, to127, 300)).toBe(false);
    } finally {
      silent.closeAllConnections();
      silent.close();
    }
  });
});
