import { APICallError, RetryError } from "ai";
import { describe, expect, it } from "vitest";
import { chatErrorSummary, describeChatError, providerErrorText } from "./chat-errors";

const refused = (message: string, statusCode = 401) =>
  new APICallError({ message, url: "https://api.example/v1/chat/completions", requestBodyValues: {}, statusCode, isRetryable: false });

describe("a failed turn in words", () => {
  it.each([
    ["the agent not signed in", "CLAUDE_AUTH_REQUIRED: Not signed in to Claude Code. Run `claude auth login` in a terminal, then try again.", "sign-in", "Claude Code is not signed in"],
    [
      "the environment's key refused",
      "The API key in ANTHROPIC_API_KEY was refused. Claude Code uses that key instead of your Claude sign-in, so signing in will not help.",
      "env-key",
      "Claude Code's API key (ANTHROPIC_API_KEY) was refused",
    ],
    ["a provider's key refused", "Anthropic refused the API key (HTTP 401): invalid x-api-key", "provider-key", "Anthropic refused the API key"],
    ["no key for a provider", "No API key configured for openrouter. Open Settings → AI to add one.", "provider-key", "No API key for openrouter"],
    ["anything else", "rate limited\nretry in 30 s", "other", "rate limited"],
  ] as const)("%s", (_what, message, kind, summary) => {
    expect(describeChatError(message)).toMatchObject({ kind, summary });
    // The status bar never shows a code name.
    expect(chatErrorSummary(message)).not.toContain("CLAUDE_AUTH_REQUIRED");
  });

  it.each([
    ["a refused key", refused("Incorrect API key provided"), "OpenRouter refused the API key (HTTP 401): Incorrect API key provided"],
    ["the last of the retries", new RetryError({ message: "failed after 3 attempts", reason: "maxRetriesExceeded", errors: [refused("Overloaded", 529)] }), "OpenRouter had a server error (HTTP 529): Overloaded"],
    ["a limit", refused("slow down", 429), "OpenRouter is limiting requests (HTTP 429): slow down"],
    ["no answer at all", new APICallError({ message: "fetch failed", url: "https://x", requestBodyValues: {}, isRetryable: true }), "OpenRouter could not be reached: fetch failed"],
    ["another failure", new Error("stream broke"), "stream broke"],
  ])("a provider's failure names the provider and what failed: %s", (_what, error, text) => {
    expect(providerErrorText(error, "OpenRouter")).toBe(text);
  });
});
