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

/** The answer to one request: status, headers (names in lower case) and the whole body. */
export interface AiHttpResponse {
  status: number;
  headers: Record<string, string>;
  body: Uint8Array;
}

/** The answer as it crosses the wire: the body as Base64 text. */
interface AiHttpWireResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/**
 * The JSON messages of a streamed request: headers once, then end or error. Between them each
 * piece of the body arrives, in order, as a Uint8Array.
 */
export type AiHttpStreamEvent =
  | { kind: "headers"; status: number; headers: Record<string, string> }
  | { kind: "end" }
  | { kind: "error"; message: string };
export type AiHttpStreamMessage = AiHttpStreamEvent | Uint8Array;

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

let lastRequestId = 0;

/**
 * One request; the whole body comes back at once. An aborted `signal` ends the request on the
 * native side (the server's connection closes) and rejects with "request cancelled".
 */
async function request(init: AiHttpRequestInit, signal?: AbortSignal | null): Promise<AiHttpResponse> {
  signal?.throwIfAborted();
  const requestId = signal ? ++lastRequestId : null;
  const cancel = () => void invoke<null>("ai_http_request_cancel", { requestId }).catch(() => undefined);
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    const reply = await invoke<AiHttpWireResponse>("ai_http_request", {
      url: init.url,
      method: init.method,
      headers: init.headers ?? null,
      body: init.body ?? null,
      allowPrivateNetwork: init.allowPrivateNetwork ?? null,
      requestId,
    });
    return { status: reply.status, headers: reply.headers, body: decodeBase64(reply.body) };
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

export const nativeAiHttp = {
  request,
  /** Resolves with null when the body has ended, was cancelled or could not be delivered. */
  stream: (request: AiHttpRequestInit, onEvent: Channel<AiHttpStreamMessage>) =>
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
  streamCancel: (onEvent: Channel<AiHttpStreamMessage>) => invoke<null>("ai_http_stream_cancel", { onEvent }),
  /** The HTTP status of the model list at a model server's base URL (Ollama, LM Studio, ...). */
  ping: (baseUrl: string) => invoke<number>("lm_ping", { baseUrl }),
} as const;
