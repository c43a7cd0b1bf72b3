// A fetch for the providers whose servers the page cannot reach itself (local and self-hosted
// endpoints): the request goes through the native model proxy and the answer streams back on a
// channel. The page paces the stream: it acknowledges bytes as the body's reader takes them, so
// a reader that stops holds the server back instead of piling the answer up in the page. An
// abort, or a body the reader cancels, ends the native request too.
import { Channel } from "../ipc";
import { type AiHttpStreamMessage, type AiHttpStreamEvent } from "../lib/native-ai-http";
import { commands } from "../lib/native-commands.gen";

type FetchInput = Parameters<typeof fetch>[0];
type FetchInit = Parameters<typeof fetch>[1];

function abortError(): DOMException {
  return new DOMException("Request aborted", "AbortError");
}

function headerRecord(headers: HeadersInit | undefined | null): Record<string, string> | undefined {
  if (!headers) return undefined;
  const out: Record<string, string> = {};
  // Duck-typed: a Headers object of another realm is still one.
  if (!Array.isArray(headers) && typeof (headers as Headers).forEach === "function") (headers as Headers).forEach((value, name) => (out[name] = value));
  else if (Array.isArray(headers)) for (const [name, value] of headers) out[name!] = String(value);
  else for (const [name, value] of Object.entries(headers)) out[name] = String(value);
  return Object.keys(out).length > 0 ? out : undefined;
}

async function bodyBytes(body: unknown): Promise<number[] | undefined> {
  if (body === undefined || body === null) return undefined;
  let bytes: Uint8Array;
  if (typeof body === "string") bytes = new TextEncoder().encode(body);
  else if (body instanceof ArrayBuffer) bytes = new Uint8Array(body);
  else if (ArrayBuffer.isView(body)) bytes = new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  else if (body instanceof Blob) bytes = new Uint8Array(await body.arrayBuffer());
  else bytes = new TextEncoder().encode(String(body));
  return Array.from(bytes);
}

function inputUrl(input: FetchInput): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/** The fetch for OpenAI-compatible and Ollama endpoints, private networks allowed. */
export function createNativeStreamFetch(allowPrivateNetwork: boolean): typeof fetch {
  return async (input: FetchInput, init?: FetchInit): Promise<Response> => {
    const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
    if (signal?.aborted) throw abortError();
    const url = inputUrl(input);
    const method = (init?.method ?? (input instanceof Request ? input.method : "GET")).toUpperCase();
    const headers = headerRecord(init?.headers ?? (input instanceof Request ? input.headers : undefined));
    const body = await bodyBytes(init?.body);
    if (signal?.aborted) throw abortError();

    return new Promise<Response>((resolve, reject) => {
      let settled = false;
      let cancelled = false;
      const channel = new Channel<AiHttpStreamMessage>();
      // What arrived and the reader has not taken yet, in order; the end or a failure comes
      // after the pieces before it, so no received byte is lost to a later error.
      const queue: Array<Uint8Array | { end: true } | { error: Error }> = [];
      let wake: (() => void) | null = null;
      const push = (item: (typeof queue)[number]) => {
        queue.push(item);
        wake?.();
        wake = null;
      };

      const cancelNative = () => {
        if (cancelled) return;
        cancelled = true;
        signal?.removeEventListener("abort", onAbort);
        void commands.aiHttpStreamCancel({ onEvent: channel }).catch(() => {});
        channel.close();
      };
      function onAbort() {
        if (cancelled) return;
        cancelNative();
        if (!settled) {
          settled = true;
          reject(abortError());
        } else {
          push({ error: abortError() });
        }
      }
      signal?.addEventListener("abort", onAbort, { once: true });

      const finish = () => {
        signal?.removeEventListener("abort", onAbort);
        channel.close();
      };

      // Credit goes back as the reader takes bytes; acknowledged in batches so a stream of
      // small pieces does not cost one call each.
      let unacked = 0;
      const ACK_BATCH = 16 * 1024;
      let ackTimer: ReturnType<typeof setTimeout> | null = null;
      const flushAck = () => {
        ackTimer = null;
        if (cancelled || unacked === 0) return;
        const bytes = unacked;
        unacked = 0;
        void commands.aiHttpStreamAck({ onEvent: channel, bytes }).catch(() => {});
      };
      const consumed = (bytes: number) => {
        unacked += bytes;
        if (unacked >= ACK_BATCH) flushAck();
        else ackTimer ??= setTimeout(flushAck, 0);
      };

      const responseBody = new ReadableStream<Uint8Array>(
        {
          async pull(c) {
            while (queue.length === 0) await new Promise<void>((r) => (wake = r));
            const item = queue.shift()!;
            if (item instanceof Uint8Array) {
              consumed(item.byteLength);
              c.enqueue(item);
            } else if ("end" in item) c.close();
            else c.error(item.error);
          },
          cancel() {
            if (ackTimer) clearTimeout(ackTimer);
            queue.length = 0;
            cancelNative();
          },
        },
        { highWaterMark: 0 },
      );

      channel.onmessage = (message) => {
        if (cancelled) return;
        if (message instanceof Uint8Array) {
          push(message);
          return;
        }
        const event = message as AiHttpStreamEvent;
        switch (event.kind) {
          case "headers": {
            if (settled) return;
            settled = true;
            let response: Response;
            try {
              // Statuses that carry no body by definition get none.
              const empty = [101, 103, 204, 205, 304].includes(event.status);
              response = new Response(empty ? null : responseBody, { status: event.status, headers: event.headers });
            } catch {
              cancelNative();
              reject(new Error(`unexpected HTTP status ${event.status}`));
              return;
            }
            resolve(response);
            return;
          }
          case "end":
            finish();
            push({ end: true });
            return;
          case "error":
            finish();
            if (!settled) {
              settled = true;
              reject(new Error(event.message));
            } else push({ error: new Error(event.message) });
            return;
        }
      };

      // The reply can overtake the channel's events, so a success says nothing here: the events
      // settle the call. A failure before any answer is the only word for some errors.
      commands.aiHttpStream({ url, method, headers: headers ?? null, body: body ?? null, allowPrivateNetwork, onEvent: channel }).then(
        () => {},
        (error: unknown) => {
          if (settled || cancelled) return;
          settled = true;
          finish();
          reject(error instanceof Error ? error : new Error(String(error)));
        },
      );
    });
  };
}

/** One instance, private networks allowed: the providers' servers are often on this machine or network. */
export const nativeStreamFetch: typeof fetch = createNativeStreamFetch(true);
