import { describe, expect, it, vi } from "vitest";
import { type FlowLimits, WriteFlow } from "./flow-control";

const limits: FlowLimits = { chunkBytes: 4, highWater: 8, lowWater: 4, queueCap: 32 };
const NOTICE = "!";
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

/** An emulator stand-in: records what it was handed; the test decides when each write is parsed. */
function fakeSink() {
  const handed: Array<{ data: string; done: () => void }> = [];
  const parsed: string[] = [];
  let parsedCount = 0;
  return {
    handed,
    parsed,
    sink: {
      write(data: Uint8Array, done: () => void) {
        handed.push({ data: text(data), done });
      },
    },
    /** Parses the oldest `n` unparsed writes, in order. */
    parse(n: number) {
      for (let i = 0; i < n && parsedCount < handed.length; i++) {
        const next = handed[parsedCount++]!;
        parsed.push(next.data);
        next.done();
      }
    },
    get unparsed() {
      return handed.length - parsedCount;
    },
  };
}

type Step = { push: string } | { parse: number };

describe("WriteFlow watermarks", () => {
  it.each<[string, Step[], { handed: string[]; inFlight: number; queued: number; paused: boolean }]>([
    ["hands chunks up to the high-water mark, then pauses", [{ push: "abcdefghijkl" }], {
      handed: ["abcd", "efgh"], inFlight: 8, queued: 4, paused: true,
    }],
    ["stays paused above the low-water mark", [{ push: "abcdefghij" }, { push: "klmno" }], {
      handed: ["abcd", "efgh"], inFlight: 8, queued: 7, paused: true,
    }],
    ["resumes at the low-water mark and fills up again", [{ push: "abcdefghijklmnop" }, { parse: 1 }], {
      handed: ["abcd", "efgh", "ijkl"], inFlight: 8, queued: 4, paused: true,
    }],
    ["drains everything once the emulator keeps up", [{ push: "abcdefghijklmnop" }, { parse: 4 }], {
      handed: ["abcd", "efgh", "ijkl", "mnop"], inFlight: 0, queued: 0, paused: false,
    }],
    ["a small write goes out whole", [{ push: "ab" }, { push: "c" }], {
      handed: ["ab", "c"], inFlight: 3, queued: 0, paused: false,
    }],
    ["drops the oldest waiting data at the cap, from the next line, with a notice",
      [{ push: "abcdefgh" }, { push: "0123456789\n12345678901234567890123" }], {
        // 8 in flight; 34 waiting > 32: the 2 oldest go, then the rest of that line.
        handed: ["abcd", "efgh"], inFlight: 8, queued: 23, paused: true,
      }],
  ])("%s", (_name, steps, expected) => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    for (const step of steps) {
      if ("push" in step) flow.push(step.push);
      else s.parse(step.parse);
    }
    expect(s.handed.map((h) => h.data)).toEqual(expected.handed);
    expect({ inFlight: flow.inFlight, queued: flow.queued, paused: flow.paused }).toEqual({
      inFlight: expected.inFlight,
      queued: expected.queued,
      paused: expected.paused,
    });
  });

  it("after a drop, the emulator gets the notice and then the newest data, in order", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    flow.push("abcdefgh");
    flow.push("0123456789\n12345678901234567890123");
    expect(flow.dropped).toBe(11);
    while (s.unparsed > 0) s.parse(1);
    expect(s.parsed.join("")).toBe(`abcdefgh${NOTICE}12345678901234567890123`);
    expect(flow.idle).toBe(true);
  });

  it("runs a barrier once what came before is parsed and before what comes after", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    const order: string[] = [];
    flow.push("abcdefghij");
    flow.after(() => order.push(`barrier after [${s.parsed.join("")}]`));
    flow.push("XY");
    expect(order).toEqual([]);
    while (s.unparsed > 0) s.parse(1);
    expect(order).toEqual(["barrier after [abcdefghij]"]);
    expect(s.parsed.join("")).toBe("abcdefghijXY");
    // Idle: a barrier runs at once.
    flow.after(() => order.push("now"));
    expect(order.at(-1)).toBe("now");
  });

  it("splices in output made once what came before is parsed, parsed before what comes after", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    flow.push("abcdef");
    flow.splice(() => `<${s.parsed.join("")}>`);
    flow.push("XY");
    // Nothing after the splice goes over before it is made.
    expect(s.handed.map((h) => h.data).join("")).toBe("abcdef");
    expect(flow.idle).toBe(false);
    while (s.unparsed > 0) s.parse(1);
    expect(s.parsed.join("")).toBe("abcdef<abcdef>XY");
    expect(flow.idle).toBe(true);
    // Nothing to splice in: the stream goes on as it was.
    flow.splice(() => null);
    flow.push("Z");
    while (s.unparsed > 0) s.parse(1);
    expect(s.parsed.join("")).toBe("abcdef<abcdef>XYZ");
  });

  it("makes nothing of a splice whose place in the stream was taken back", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    const made: string[] = [];
    flow.push("abcdefghijkl");
    flow.splice(() => {
      made.push("waiting");
      return "!";
    });
    flow.push("mn");
    // Taken back while it waits in the queue, and while it waits for the emulator.
    expect(flow.takeQueued().map(text)).toEqual(["ijkl", "mn"]);
    flow.push("op");
    flow.splice(() => {
      made.push("handed");
      return "?";
    });
    s.parse(3);
    expect(flow.takeQueued().map(text)).toEqual([]);
    while (s.unparsed > 0) s.parse(1);
    expect(made).toEqual([]);
    expect(s.parsed.join("")).toBe("abcdefghop");
    expect(flow.idle).toBe(true);
  });

  it("takes back the data still waiting, keeping barriers and the emulator's share", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    let ran = false;
    flow.push("abcdefghijkl");
    flow.after(() => {
      ran = true;
    });
    flow.push("mn");
    expect(flow.takeQueued().map(text)).toEqual(["ijkl", "mn"]);
    expect(flow.queued).toBe(0);
    s.parse(2);
    s.parse(1);
    expect(ran).toBe(true);
    expect(s.parsed.join("")).toBe("abcdefgh");
  });

  it("credits every byte exactly once: as it is handed over, taken back or dropped", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    const credits: Array<[string, number]> = [];
    const tag = (name: string) => (n: number) => credits.push([name, n]);
    flow.push("abcdefghij", tag("a"));
    // Handed over up to the high-water mark: 8 of 10.
    expect(credits).toEqual([["a", 4], ["a", 4]]);
    flow.push("0123456789\n12345678901234567890123", tag("b"));
    // Over the cap: the rest of "a" and the first line of "b" are dropped, and credited.
    expect(credits.slice(2)).toEqual([["a", 2], ["b", 11]]);
    s.parse(2);
    const takenBack = flow.takeQueued().reduce((n, b) => n + b.length, 0);
    const total = (name: string) => credits.filter(([k]) => k === name).reduce((n, [, v]) => n + v, 0);
    expect(total("a")).toBe(10);
    expect(total("b")).toBe(34);
    expect(takenBack).toBeGreaterThan(0);
    flow.push("xyz", tag("c"));
    flow.push("more", tag("d"));
    flow.dispose();
    flow.push("late", tag("e"));
    expect([total("c") + total("d"), total("e")]).toEqual([7, 4]);
  });

  it("ignores late callbacks after dispose", () => {
    const s = fakeSink();
    const flow = new WriteFlow(s.sink, limits, NOTICE);
    flow.push("abcdefghijkl");
    flow.dispose();
    s.parse(2);
    expect(s.handed).toHaveLength(2);
    flow.push("more");
    expect(s.handed).toHaveLength(2);
  });
});

describe("WriteFlow in the background", () => {
  it("waits while a shown terminal parses, takes a piece per turn, and runs freely once it is idle", async () => {
    // A module of its own: which terminals are busy is shared by every flow of a page.
    vi.resetModules();
    const { BACKGROUND_TURN_MS, INPUT_QUIET_MS, noteTerminalInput, WriteFlow } = await import("./flow-control");
    vi.useFakeTimers();
    try {
      const shown = fakeSink();
      const hidden = fakeSink();
      const front = new WriteFlow(shown.sink, limits, NOTICE);
      const back = new WriteFlow(hidden.sink, limits, NOTICE);
      back.background = true;
      const credited: number[] = [];
      front.push("echo");
      back.push("abcdefgh", (n) => credited.push(n));
      // The shown terminal's output is being parsed: nothing of the hidden one's goes over, and
      // nothing is credited.
      expect(hidden.handed).toEqual([]);
      expect(credited).toEqual([]);
      // A turn comes round: one piece.
      vi.advanceTimersByTime(BACKGROUND_TURN_MS);
      expect(hidden.handed.map((h) => h.data)).toEqual(["abcd"]);
      expect(credited).toEqual([4]);
      hidden.parse(1);
      expect(hidden.handed).toHaveLength(1);
      // The shown terminal is done: the rest follows at once.
      shown.parse(1);
      expect(hidden.handed.map((h) => h.data)).toEqual(["abcd", "efgh"]);
      // Shown again, it no longer waits for anyone.
      back.background = false;
      front.push("more");
      back.push("ijkl");
      expect(hidden.handed.map((h) => h.data)).toEqual(["abcd", "efgh", "ijkl"]);
      // Input to a terminal: hidden ones wait a while for its echo, though nothing is parsing.
      shown.parse(1);
      hidden.parse(3);
      back.background = true;
      noteTerminalInput();
      back.push("mnop");
      expect(hidden.handed).toHaveLength(3);
      vi.advanceTimersByTime(INPUT_QUIET_MS + BACKGROUND_TURN_MS);
      expect(hidden.handed.map((h) => h.data).at(-1)).toBe("mnop");
      front.dispose();
      back.dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("frames after terminal input", () => {
  it("are asked for while the user types, by one loop, and no longer a while after the last key", async () => {
    vi.resetModules();
    const { WARM_FRAMES_MS, noteTerminalInput } = await import("./flow-control");
    vi.useFakeTimers();
    const FRAME_MS = 16;
    const frames = vi.fn((cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), FRAME_MS) as unknown as number);
    vi.stubGlobal("requestAnimationFrame", frames);
    try {
      noteTerminalInput();
      vi.advanceTimersByTime(WARM_FRAMES_MS / 2);
      // Keys while the frames run keep them going, without a second loop.
      noteTerminalInput();
      noteTerminalInput();
      vi.advanceTimersByTime(WARM_FRAMES_MS);
      const asked = frames.mock.calls.length;
      expect(asked).toBeGreaterThan(WARM_FRAMES_MS / FRAME_MS);
      expect(asked).toBeLessThanOrEqual((1.5 * WARM_FRAMES_MS) / FRAME_MS + 2);
      // Quiet: the loop has ended, and the next key starts it again.
      vi.advanceTimersByTime(10 * WARM_FRAMES_MS);
      const stopped = frames.mock.calls.length;
      vi.advanceTimersByTime(WARM_FRAMES_MS);
      expect(frames.mock.calls.length).toBe(stopped);
      noteTerminalInput();
      vi.advanceTimersByTime(5 * FRAME_MS);
      expect(frames.mock.calls.length).toBeGreaterThan(stopped);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
