// The language-server client: the initialize handshake, requests with time-outs, and the
// document plugins of the editor views it serves.
import { type IncomingMessage, JsonRpcConnection, type LspTransport } from "./jsonrpc";
import { type PositionEncoding, positionEncodingOf } from "./positions";
import type { ServerCapabilities } from "./protocol";

export const REQUEST_TIMEOUT_MS = 10_000;
export const INITIALIZE_TIMEOUT_MS = 30_000;

export interface WorkspaceFolder {
  uri: string;
  name: string;
}

export interface LspClientOptions {
  transport: LspTransport;
  rootUri: string | null;
  workspaceFolders: WorkspaceFolder[] | null;
  documentUri?: string;
  languageId?: string;
  initializationOptions?: unknown;
  locale?: string;
  autoClose?: boolean;
  onClose?: () => void;
  onError?: (error: Error) => void;
}

/** What the client needs of a document plugin. */
export interface DocumentPluginLike {
  readonly documentUri: string;
  handleNotification(message: IncomingMessage): void;
}

type Params = Record<string, unknown>;

/** The `textDocument/…` requests the editor sends. */
export type TextDocumentRequest = "hover" | "completion" | "definition" | "declaration" | "typeDefinition" | "documentHighlight" | "formatting" | "rangeFormatting" | "prepareRename" | "rename";

export class LspClientCore {
  readonly rootUri: string | null;
  readonly workspaceFolders: WorkspaceFolder[] | null;
  readonly autoClose: boolean;
  readonly plugins: DocumentPluginLike[] = [];
  readonly transport: LspTransport;
  readonly connection: JsonRpcConnection;
  capabilities: ServerCapabilities | null = null;
  ready = false;
  readonly initializePromise: Promise<void>;
  protected readonly options: LspClientOptions;

  constructor(options: LspClientOptions) {
    this.options = options;
    this.rootUri = options.rootUri;
    this.workspaceFolders = options.workspaceFolders;
    this.autoClose = options.autoClose ?? false;
    this.transport = options.transport;
    this.connection = new JsonRpcConnection(options.transport);
    this.connection.onNotification((message) => {
      for (const plugin of [...this.plugins]) {
        try {
          plugin.handleNotification(message);
        } catch (err) {
          console.error("[lsp] notification failed", err);
        }
      }
    });
    this.connection.onError((error) => options.onError?.(error));
    this.connection.onClose(() => {
      this.ready = false;
      options.onClose?.();
    });
    this.initializePromise = this.initialize().catch((err: unknown) => {
      options.onError?.(err instanceof Error ? err : new Error(String(err)));
    });
  }

  /** The column unit the server chose (UTF-16 unless it said otherwise). */
  get positionEncoding(): PositionEncoding {
    return positionEncodingOf(this.capabilities?.positionEncoding);
  }

  protected clientCapabilities(): Params {
    return {
      textDocument: {
        hover: { dynamicRegistration: true, contentFormat: ["markdown", "plaintext"] },
        moniker: {},
        synchronization: { dynamicRegistration: true, willSave: false, didSave: false, willSaveWaitUntil: false },
        completion: {
          dynamicRegistration: true,
          completionItem: {
            snippetSupport: false,
            commitCharactersSupport: true,
            documentationFormat: ["markdown", "plaintext"],
            deprecatedSupport: false,
            preselectSupport: false,
            resolveSupport: { properties: ["detail", "documentation"] },
          },
          contextSupport: true,
        },
        signatureHelp: { dynamicRegistration: true, signatureInformation: { documentationFormat: ["markdown", "plaintext"] } },
        declaration: { dynamicRegistration: true, linkSupport: true },
        definition: { dynamicRegistration: true, linkSupport: true },
        typeDefinition: { dynamicRegistration: true, linkSupport: true },
        implementation: { dynamicRegistration: true, linkSupport: true },
        documentHighlight: { dynamicRegistration: true },
        formatting: { dynamicRegistration: true },
        rangeFormatting: { dynamicRegistration: true },
        rename: { dynamicRegistration: true, prepareSupport: true },
      },
      workspace: { didChangeConfiguration: { dynamicRegistration: true } },
      // UTF-16 first: the editor's own unit. A server that insists on bytes is converted.
      general: { positionEncodings: ["utf-16", "utf-8"] },
    };
  }

  protected processId(): number | null {
    return null;
  }

  private async initialize(): Promise<void> {
    const params: Params = {
      capabilities: this.clientCapabilities(),
      initializationOptions: this.options.initializationOptions ?? null,
    };
    if (this.options.locale !== undefined) params.locale = this.options.locale;
    params.processId = this.processId();
    params.rootUri = this.rootUri;
    params.workspaceFolders = this.workspaceFolders;
    const result = await this.connection.request<{ capabilities?: ServerCapabilities }>("initialize", params, INITIALIZE_TIMEOUT_MS);
    this.capabilities = result?.capabilities ?? {};
    this.connection.notify("initialized", {});
    this.ready = true;
  }

  request<T = unknown>(method: string, params: unknown, timeoutMs = REQUEST_TIMEOUT_MS): Promise<T> {
    return this.connection.request<T>(method, params, timeoutMs);
  }
  notify(method: string, params: unknown): void {
    this.connection.notify(method, params);
  }

  textDocumentDidOpen(params: Params): void {
    this.notify("textDocument/didOpen", params);
  }
  textDocumentDidChange(params: Params): void {
    this.notify("textDocument/didChange", params);
  }
  /** A `textDocument/…` request. */
  textDocument<T>(method: TextDocumentRequest, params: Params) {
    return this.request<T>(`textDocument/${method}`, params);
  }
  completionItemResolve<T>(item: unknown) {
    return this.request<T>("completionItem/resolve", item);
  }

  attachPlugin(plugin: DocumentPluginLike): void {
    this.plugins.push(plugin);
  }
  detachPlugin(plugin: DocumentPluginLike): void {
    const i = this.plugins.indexOf(plugin);
    if (i >= 0) this.plugins.splice(i, 1);
    if (this.autoClose) this.close();
  }
  /** The plugins showing a document. */
  pluginsFor(uri: string): DocumentPluginLike[] {
    return this.plugins.filter((p) => p.documentUri === uri);
  }

  close(): void {
    this.ready = false;
    this.connection.close();
  }
}

export class TavroLspClient extends LspClientCore {
  /** The host's process id, sent as processId so the server ends with the host. */
  static hostPid: number | null = null;

  protected override clientCapabilities(): Params {
    const caps = super.clientCapabilities();
    const td = caps.textDocument as Params;
    td.publishDiagnostics = { relatedInformation: true };
    return caps;
  }

  protected override processId(): number | null {
    return TavroLspClient.hostPid;
  }

  textDocumentDidClose(uri: string): void {
    this.notify("textDocument/didClose", { textDocument: { uri } });
  }
  textDocumentDidSave(uri: string): void {
    this.notify("textDocument/didSave", { textDocument: { uri } });
  }

  async shutdownGracefully(timeoutMs = 2000): Promise<void> {
    try {
      await this.request("shutdown", null, timeoutMs);
    } catch {
      // A server that does not answer is killed by the caller.
    }
    try {
      this.notify("exit", null);
    } catch {
      // Closed already.
    }
  }
}
