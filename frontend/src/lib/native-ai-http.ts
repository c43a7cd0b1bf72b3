// Typed wrappers of the model proxy: one request under the outbound request policy, streamed
// back on a channel, and the probe of a model server. The AI providers' fetch adapter builds on
// these.
import type { Channel } from "../ipc";
import { invoke } from "../ipc";

/** One request through the proxy; `body` is bytes (0 to 255). */
export interface AiHttpRequestInit {
  url: string;
  method: string;
  headers?: Record<string, string> | null;
  body?: number[] | null;
  allowPrivateNetwork?: boolean | null;
}

/** The messages of a streamed request: headers once, chunks in order, then end or error. */
export type AiHttpStreamEvent =
  | { kind: "headers"; status: number; headers: Record<string, string> }
  | { kind: "chunk"; bytes: number[] }
  | { kind: "end" }
  | { kind: "error"; message: string };

export const nativeAiHttp = {
  /** Resolves with null when the body has ended, was cancelled or could not be delivered. */
  stream: (request: AiHttpRequestInit, onEvent: Channel<AiHttpStreamEvent>) =>
    invoke<null>("ai_http_stream", {
      url: request.url,
      method: request.method,
      headers: request.headers ?? null,
      body: request.body ?? null,
      allowPrivateNetwork: request.allowPrivateNetwork ?? null,
      onEvent,
    }),
  /**
   * Ends this page's stream whose events go to `onEvent`: the connection to the server closes
   * and no end event follows. A stream that has already ended is left alone.
   */
  streamCancel: (onEvent: Channel<AiHttpStreamEvent>) => invoke<null>("ai_http_stream_cancel", { onEvent }),
  /** The HTTP status of the model list at a model server's base URL (Ollama, LM Studio, ...). */
  ping: (baseUrl: string) => invoke<number>("lm_ping", { baseUrl }),
} as const;
