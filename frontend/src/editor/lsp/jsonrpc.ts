// JSON-RPC 2.0 over a transport that carries one message text at a time.

export interface LspTransport {
  send(text: string): void;
  onMessage(callback: (text: string) => void): void;
  onClose(callback: () => void): void;
  onError(callback: (error: Error) => void): void;
  close(): void;
}

export interface IncomingMessage {
  jsonrpc?: string;
  id?: number | string | null;
  method?: string;
  params?: unknown;
  result?: unknown;
  error?: { code?: number; message?: string };
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class JsonRpcConnection {
  private nextId = 0;
  private readonly pending = new Map<number, Pending>();
  private readonly notificationHandlers: Array<(message: IncomingMessage) => void> = [];
  private readonly errorHandlers: Array<(error: Error) => void> = [];
  private readonly closeHandlers: Array<() => void> = [];

  constructor(private readonly transport: LspTransport) {
    transport.onMessage((text) => this.receive(text));
    transport.onError((error) => {
      for (const h of this.errorHandlers) h(error);
    });
    transport.onClose(() => {
      this.rejectAll("Connection closed");
      for (const h of this.closeHandlers) h();
    });
  }

  onNotification(handler: (message: IncomingMessage) => void): void {
    this.notificationHandlers.push(handler);
  }
  onError(handler: (error: Error) => void): void {
    this.errorHandlers.push(handler);
  }
  onClose(handler: () => void): void {
    this.closeHandlers.push(handler);
  }

  request<T = unknown>(method: string, params: unknown, timeoutMs: number): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`Request ${method} timed out`));
      }, timeoutMs);
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject, timer });
      this.transport.send(JSON.stringify({ jsonrpc: "2.0", id, method, params }));
    });
  }

  notify(method: string, params: unknown): void {
    this.transport.send(JSON.stringify({ jsonrpc: "2.0", method, params }));
  }

  close(): void {
    this.rejectAll("Client closed");
    this.transport.close();
  }

  private receive(text: string): void {
    let message: IncomingMessage;
    try {
      message = JSON.parse(text) as IncomingMessage;
    } catch {
      return;
    }
    if (message === null || typeof message !== "object") return;
    if (typeof message.method === "string") {
      // A server notification or request (requests are answered by the transport); an id that
      // equals one of ours never settles our request.
      for (const h of this.notificationHandlers) {
        try {
          h(message);
        } catch (err) {
          console.error("[lsp] notification handler failed", err);
        }
      }
      return;
    }
    if (typeof message.id !== "number") return;
    const pending = this.pending.get(message.id);
    if (!pending) return;
    this.pending.delete(message.id);
    clearTimeout(pending.timer);
    if (message.error) pending.reject(new Error(message.error.message || "JSON-RPC error"));
    else pending.resolve(message.result);
  }

  private rejectAll(reason: string): void {
    const all = [...this.pending.values()];
    this.pending.clear();
    for (const p of all) {
      clearTimeout(p.timer);
      p.reject(new Error(reason));
    }
  }
}
