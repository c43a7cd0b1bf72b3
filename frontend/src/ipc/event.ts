import { eventConnection } from "./connection";
import { invoke } from "./invoke";

export interface TavroEvent<T> {
  event: string;
  payload: T;
  /** The window label the event was addressed to; absent for a broadcast. */
  target?: string;
}

export type EventCallback<T> = (event: TavroEvent<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  /**
   * Hear only what is meant for this window label: broadcasts, and events emitted to this label.
   * Without it the listener hears every event that reaches the page.
   */
  target?: string;
}

/**
 * Calls `handler` for each event named `event`. Resolves with the function that stops it once
 * the event connection is up (so nothing emitted after that is missed); rejects with the error
 * text when the connection cannot be opened.
 */
export async function listen<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn> {
  const connection = eventConnection();
  const target = options?.target;
  const remove = connection.addEventSink((message) => {
    if (message.event !== event) return;
    if (target !== undefined && message.target !== undefined && message.target !== target) return;
    try {
      handler(message as TavroEvent<T>);
    } catch (err) {
      console.error(`[ipc] listener of ${event} failed`, err);
    }
  });
  try {
    await connection.start();
  } catch (err) {
    remove();
    throw err;
  }
  return () => {
    remove();
  };
}

/** Like `listen`, for the next matching event only. */
export async function once<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let fired = false;
  const stop = await listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    },
    options,
  );
  unlisten = stop;
  if (fired) stop();
  return stop;
}

/** Broadcasts an event to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke<null>("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the pages of one window label. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke<null>("plugin:event|emit_to", { target: label, event, payload: payload ?? null });
}
