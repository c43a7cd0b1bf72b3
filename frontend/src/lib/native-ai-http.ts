// The model proxy's one request with the whole answer: the body decoded, and an abort signal
// that ends the request on the native side. Streams, their cancel and the model server probe are
// plain generated calls (`native.aiHttpStream`, `native.aiHttpStreamCancel`, `native.lmPing`).
import { type AiHttpRequestArgs, commands } from "./native-commands.gen";

/** One request through the proxy; `body` is bytes (0 to 255). */
export type AiHttpRequestInit = Omit<AiHttpRequestArgs, "requestId">;

/** The answer to one request: status, headers (names in lower case) and the whole body. */
export interface AiHttpResponse {
  status: number;
  headers: Record<string, string>;
  body: Uint8Array;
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
  const cancel = () => {
    if (requestId !== null) void commands.aiHttpRequestCancel({ requestId }).catch(() => undefined);
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    const reply = await commands.aiHttpRequest({ ...init, requestId });
    return { status: reply.status, headers: reply.headers, body: decodeBase64(reply.body) };
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

export const nativeAiHttp = { request } as const;
