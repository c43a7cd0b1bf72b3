import { Channel } from "./channel";
import { eventConnection } from "./connection";
import { loopbackToken } from "./token";

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  /** Extra request headers, passed to the command (e.g. x-pty-id). */
  headers?: Record<string, string>;
}

function isRaw(args: InvokeArgs | undefined): args is Uint8Array | ArrayBuffer {
  return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
}

/** JSON text of the arguments, and whether a Channel is among them. */
function serialise(args: Record<string, unknown> | undefined): { body: string; hasChannel: boolean } {
  let hasChannel = false;
  // The replacer sees values after toJSON; the holder still has the original.
  const body = JSON.stringify(args ?? {}, function (this: Record<string, unknown>, key, value: unknown) {
    if (this[key] instanceof Channel) hasChannel = true;
    return value;
  });
  return { body, hasChannel };
}

/** The error text a failed call rejects with: the JSON string of the answer when it is one. */
function errorText(status: number, text: string): string {
  if (text !== "") {
    try {
      const value: unknown = JSON.parse(text);
      if (typeof value === "string") return value;
    } catch {
      // not JSON: the text itself
    }
    return text;
  }
  return `HTTP ${status}`;
}

async function post(cmd: string, body: BodyInit, headers: Record<string, string>): Promise<unknown> {
  let response: Response;
  let text: string;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(cmd)}`, { method: "POST", body, headers });
    text = await response.text();
  } catch (err) {
    throw `Command ${cmd} failed: ${err instanceof Error ? err.message : String(err)}`;
  }
  if (response.status !== 200) throw errorText(response.status, text);
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw `Command ${cmd} answered with malformed JSON`;
  }
}

/**
 * Calls a native command. Resolves with the command's JSON answer; rejects with its error text
 * (a string). Arguments are a JSON object (Channels inside it are passed as handles), or raw
 * bytes for commands that take a raw payload.
 */
export async function invoke<T>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const headers: Record<string, string> = {};
  let body: BodyInit;
  let hasChannel = false;
  if (isRaw(args)) {
    headers["Content-Type"] = "application/octet-stream";
    body = args as BodyInit;
  } else {
    const json = serialise(args);
    headers["Content-Type"] = "application/json";
    body = json.body;
    hasChannel = json.hasChannel;
  }
  Object.assign(headers, options?.headers);
  const token = loopbackToken();
  if (token !== null) headers["Authorization"] = `Bearer ${token}`;

  const connection = eventConnection();
  if (!hasChannel) {
    if (connection.id !== null) headers["Tavro-Connection"] = connection.id;
    return (await post(cmd, body, headers)) as T;
  }

  // The channel's messages travel on the event connection: it must be up before the call starts,
  // and a call whose stream is gone must not wait forever.
  const info = await connection.start();
  headers["Tavro-Connection"] = info.connection;
  let stopWatching = () => {};
  const lost = new Promise<never>((_, reject) => {
    stopWatching = connection.watchLoss(reject);
  });
  try {
    return (await Promise.race([post(cmd, body, headers), lost])) as T;
  } finally {
    stopWatching();
  }
}
