// Carries LSP messages between the client and one native session, and answers the few server
// requests the client never handles itself.
import { Channel } from "../../ipc";
import { native } from "../../lib/native";
import type { LspExitInfo } from "../native-editor";
import type { LspTransport } from "./jsonrpc";

export interface TransportStartOptions {
  command: string;
  args: string[];
  root: string;
  env?: Record<string, string>;
  maxMemoryMb?: number;
}

const NULL_RESULT = new Set([
  "window/workDoneProgress/create",
  "client/registerCapability",
  "client/unregisterCapability",
  "window/showMessageRequest",
  "workspace/workspaceFolders",
]);

/** The answer to a server request, or null when the text is not one. */
export function answerServerRequest(text: string): Record<string, unknown> | null {
  if (!text.includes('"id"') || !text.includes('"method"')) return null;
  let message: { id?: unknown; method?: unknown; params?: { items?: unknown[] } };
  try {
    message = JSON.parse(text);
  } catch {
    return null;
  }
  if (!message || typeof message !== "object" || message.id === null || message.id === undefined || typeof message.method !== "string") return null;
  const base = { jsonrpc: "2.0", id: message.id };
  if (message.method === "workspace/configuration") {
    const items = Array.isArray(message.params?.items) ? message.params.items : [];
    return { ...base, result: items.map(() => null) };
  }
  if (NULL_RESULT.has(message.method)) return { ...base, result: null };
  return { ...base, error: { code: -32601, message: `unhandled method ${message.method}` } };
}

export class NativeLspTransport implements LspTransport {
  sessionId: number | null = null;
  exitInfo: LspExitInfo | null = null;
  private closed = false;
  private messageCallback: ((text: string) => void) | null = null;
  private closeCallback: (() => void) | null = null;
  private errorCallback: ((error: Error) => void) | null = null;
  private backlog: string[] = [];
  private readonly decoder = new TextDecoder("utf-8");
  private channels: Array<Channel<unknown>> = [];

  async start(options: TransportStartOptions): Promise<void> {
    const onMessage = new Channel<Uint8Array>((bytes) => this.receive(bytes));
    const onExit = new Channel<LspExitInfo>((info) => this.exited(info));
    this.channels = [onMessage as Channel<unknown>, onExit as Channel<unknown>];
    this.sessionId = await native.lspSpawn({
      command: options.command,
      args: options.args,
      env: options.env ?? null,
      root: options.root,
      maxRssMb: options.maxMemoryMb ?? null,
      onMessage,
      onExit,
    });
  }

  send(text: string): void {
    if (this.sessionId === null || this.closed) return;
    native.lspSend({ id: this.sessionId, message: text }).catch((err: unknown) => {
      this.errorCallback?.(new Error(typeof err === "string" ? err : err instanceof Error ? err.message : String(err)));
    });
  }

  onMessage(callback: (text: string) => void): void {
    this.messageCallback = callback;
    const pending = this.backlog;
    this.backlog = [];
    for (const text of pending) callback(text);
  }

  onClose(callback: () => void): void {
    this.closeCallback = callback;
    if (this.closed) callback();
  }

  onError(callback: (error: Error) => void): void {
    this.errorCallback = callback;
  }

  close(): void {
    if (this.closed) {
      this.sessionId = null;
      return;
    }
    this.closed = true;
    if (this.sessionId !== null) native.lspKill({ id: this.sessionId }).catch(() => {});
    this.sessionId = null;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  private receive(bytes: Uint8Array | string): void {
    const text = typeof bytes === "string" ? bytes : this.decoder.decode(bytes);
    const answer = answerServerRequest(text);
    if (answer && this.sessionId !== null && !this.closed) native.lspSend({ id: this.sessionId, message: JSON.stringify(answer) }).catch(() => {});
    if (this.messageCallback) this.messageCallback(text);
    else this.backlog.push(text);
  }

  private exited(info: LspExitInfo): void {
    this.exitInfo = info;
    this.closed = true;
    for (const c of this.channels) c.close();
    this.channels = [];
    this.closeCallback?.();
  }
}
