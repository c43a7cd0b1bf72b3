import type { UIMessage } from "ai";
import { describe, expect, it } from "vitest";
import {
  cacheHitPercent,
  compactTokens,
  contextRatio,
  contextSize,
  elapsedText,
  formatCost,
  longChatLevel,
  percentText,
} from "./format";

describe("dock numbers", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [1234, "1.2k"],
    [9949, "9.9k"],
    [10_000, "10k"],
    [175_000, "175k"],
    [999_499, "999k"],
    [1_000_000, "1.00M"],
    [1_234_567, "1.23M"],
  ])("token count %d reads %s", (n, text) => {
    expect(compactTokens(n)).toBe(text);
  });

  it.each([
    [0.004, "$0.0040"],
    [0.00012, "$0.0001"],
    [0.01, "$0.010"],
    [0.5, "$0.500"],
    [1, "$1.00"],
    [12.3, "$12.30"],
  ])("cost %d reads %s", (usd, text) => {
    expect(formatCost(usd)).toBe(text);
  });

  it.each([
    [0, "0s"],
    [999, "0s"],
    [59_999, "59s"],
    [60_000, "1m 0s"],
    [185_400, "3m 5s"],
    [3_725_000, "62m 5s"],
  ])("after %d ms the running bar reads %s", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });

  it.each([
    [0.65, "65%"],
    [0.875, "87.5%"],
    [0.12345, "12.3%"],
  ])("ratio %d reads %s", (ratio, text) => {
    expect(percentText(ratio)).toBe(text);
  });
});

describe("long-chat gauge", () => {
  it.each([
    [130_000, 200_000, "warn"],
    [175_000, 200_000, "full"],
    [119_999, 200_000, "none"],
    [120_000, 200_000, "warn"],
    [170_000, 200_000, "full"],
    [900_000, null, "none"],
    [900_000, 0, "none"],
  ] as const)("%d tokens of %s shows %s", (tokens, limit, level) => {
    expect(longChatLevel(contextRatio(tokens, limit))).toBe(level);
  });

  const messages: UIMessage[] = [
    { id: "u", role: "user", parts: [{ type: "text", text: "12345678" }] },
    {
      id: "a",
      role: "assistant",
      parts: [
        { type: "reasoning", text: "abcd" },
        { type: "step-start" },
        {
          type: "tool-read_terminal",
          toolCallId: "t1",
          state: "output-available",
          input: { lines: 5 },
          output: "ok",
        },
        { type: "text", text: "x" },
      ],
    },
  ];

  it("takes the reported count of the last request when there is one", () => {
    expect(contextSize(messages, 4200)).toEqual({ tokens: 4200, estimated: false });
  });

  it("else estimates a token per four characters of texts, reasoning and tool JSON, rounded up", () => {
    // 8 + 4 + 1 characters of text, '{"lines":5}' (11) and '"ok"' (4): 28 → 7.
    expect(contextSize(messages, 0)).toEqual({ tokens: 7, estimated: true });
    expect(contextSize([], 0)).toEqual({ tokens: 0, estimated: true });
  });

  it("gives the cache share only when something was cached", () => {
    expect(cacheHitPercent(1000, 333)).toBe(33);
    expect(cacheHitPercent(1000, 0)).toBeNull();
    expect(cacheHitPercent(0, 0)).toBeNull();
  });
});
