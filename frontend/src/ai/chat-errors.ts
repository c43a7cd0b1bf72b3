// What a failed turn says to the user: which service failed and how, in words, and where to fix
// it. The dock shows the whole of it, the status bar and notifications its one-line summary; no
// code name (such as the sign-in prefix) is ever shown as text.

/** How a failed turn is shown. */
export interface ChatErrorView {
  /**
   * "sign-in": the `claude` agent is not signed in (the dock shows its sign-in card);
   * "env-key": the key the environment hands the agent was refused (signing in would not help);
   * "provider-key": a model provider refused or lacks its API key (the dock leads to the keys);
   * "other": anything else, told in its own words.
   */
  kind: "sign-in" | "env-key" | "provider-key" | "other";
  /** One short line, for the status bar and notifications. */
  summary: string;
  /** What the dock shows under the summary; null when the summary says all. */
  detail: string | null;
}

/** The prefix the agent's commands put before their one not-signed-in message. */
export const AUTH_REQUIRED_PREFIX = "CLAUDE_AUTH_REQUIRED";

const ENV_KEY_REFUSED = /^The API key in (\w+) was refused\./;
const PROVIDER_KEY_REFUSED = /^(.+?) refused the API key \(HTTP \d+\)/;
const PROVIDER_KEY_MISSING = /^No API key configured for (\S+)\./;
const SUMMARY_CHARS = 120;

/** The first line of a text, cut to a status bar's length. */
function firstLine(text: string): string {
  const line = text.trim().split("\n")[0]!.trim();
  return line.length > SUMMARY_CHARS ? `${line.slice(0, SUMMARY_CHARS - 1)}…` : line;
}

export function describeChatError(message: string): ChatErrorView {
  if (message.startsWith(AUTH_REQUIRED_PREFIX)) {
    return { kind: "sign-in", summary: "Claude Code is not signed in", detail: null };
  }
  const env = ENV_KEY_REFUSED.exec(message);
  if (env) return { kind: "env-key", summary: `Claude Code's API key (${env[1]}) was refused`, detail: message };
  const refused = PROVIDER_KEY_REFUSED.exec(message);
  if (refused) return { kind: "provider-key", summary: `${refused[1]} refused the API key`, detail: message };
  const missing = PROVIDER_KEY_MISSING.exec(message);
  if (missing) return { kind: "provider-key", summary: `No API key for ${missing[1]}`, detail: message };
  const summary = firstLine(message) || "The request failed";
  return { kind: "other", summary, detail: message.trim() === summary ? null : message };
}

/** The one line the status bar and notifications show for a turn's error text. */
export const chatErrorSummary = (message: string): string => describeChatError(message).summary;

/** A failed call to a model provider's API, as the AI SDK reports it. */
interface ApiFailure {
  statusCode?: number;
  message: string;
}

function apiFailureOf(error: unknown, depth = 0): ApiFailure | null {
  if (!error || typeof error !== "object" || depth > 4) return null;
  const e = error as { name?: unknown; statusCode?: unknown; message?: unknown; lastError?: unknown; cause?: unknown };
  if (e.name === "AI_APICallError" && typeof e.message === "string") {
    return { statusCode: typeof e.statusCode === "number" ? e.statusCode : undefined, message: e.message };
  }
  // Retries wrap the last failure; other errors may carry theirs as the cause.
  return apiFailureOf(e.lastError, depth + 1) ?? apiFailureOf(e.cause, depth + 1);
}

const errorMessage = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error) ?? String(error);

/**
 * The words for a model provider's failure: the provider, what failed and the provider's own
 * reason. `provider` is the label the user knows it by ("Anthropic", an endpoint's name).
 */
export function providerErrorText(error: unknown, provider: string): string {
  const failure = apiFailureOf(error);
  if (!failure) return errorMessage(error) || `${provider} request failed`;
  const reason = failure.message.trim() || "no reason given";
  const status = failure.statusCode;
  if (status === 401) return `${provider} refused the API key (HTTP 401): ${reason}`;
  if (status === 403) return `${provider} refused the request (HTTP 403): ${reason}`;
  if (status === 404) return `${provider} does not know this model or address (HTTP 404): ${reason}`;
  if (status === 429) return `${provider} is limiting requests (HTTP 429): ${reason}`;
  if (status !== undefined && status >= 500) return `${provider} had a server error (HTTP ${status}): ${reason}`;
  if (status !== undefined) return `${provider} request failed (HTTP ${status}): ${reason}`;
  return `${provider} could not be reached: ${reason}`;
}
