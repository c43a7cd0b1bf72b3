// The editor side of the language-server client: a document plugin per view (open, changes,
// diagnostics), hover, completion, navigation, highlights, rename and formatting.
import {
  autocompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from "@codemirror/autocomplete";
import { highlightingFor, language } from "@codemirror/language";
import { setDiagnostics } from "@codemirror/lint";
import { EditorSelection, type Extension, Facet, Prec, StateEffect, StateField, type Text } from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  EditorView,
  hoverTooltip,
  keymap,
  type Panel,
  showPanel,
  type ViewUpdate,
  ViewPlugin,
} from "@codemirror/view";
import { highlightTree } from "@lezer/highlight";
import { LspClientCore, type WorkspaceFolder } from "./client";
import { mapDiagnostics } from "./diagnostics";
import type { IncomingMessage, LspTransport } from "./jsonrpc";
import { documentationElement, renderContents } from "./markdown";
import { offsetFromPosition, positionFromOffset, rangeToOffsets } from "./positions";
import {
  type CompletionItem,
  type CompletionList,
  CompletionTriggerKind,
  completionKindName,
  DocumentHighlightKind,
  type DocumentHighlight,
  type Hover,
  type Location,
  type LocationLink,
  type LspDiagnostic,
  type Range,
  type TextEdit,
  type WorkspaceEdit,
} from "./protocol";
import { contentChanges } from "./sync";
import { editsByUri, toOffsetEdits } from "./workspace-edit";

export const SynchronizationMethod = { Full: "full", Incremental: "incremental" } as const;
export type SynchronizationMethod = (typeof SynchronizationMethod)[keyof typeof SynchronizationMethod];

export interface LanguageServerOptions {
  client?: LspClientCore;
  transport?: LspTransport;
  rootUri: string | null;
  workspaceFolders: WorkspaceFolder[] | null;
  documentUri: string;
  languageId: string;
  allowHTMLContent?: boolean;
  synchronizationMethod?: SynchronizationMethod;
}

interface Config {
  client: LspClientCore;
  documentUri: string;
  languageId: string;
  allowHTMLContent: boolean;
  synchronizationMethod: SynchronizationMethod;
}

const lspConfig = Facet.define<Config, Config | null>({ combine: (values) => values[0] ?? null });

// ---- document plugin ---------------------------------------------------------------------------

export class LspDocumentPlugin {
  readonly client: LspClientCore;
  readonly documentUri: string;
  readonly languageId: string;
  readonly allowHTMLContent: boolean;
  readonly synchronizationMethod: SynchronizationMethod;
  documentVersion = 0;
  private opened = false;
  private destroyed = false;

  constructor(readonly view: EditorView) {
    const config = view.state.facet(lspConfig);
    if (!config) throw new Error("language server extension without its configuration");
    this.client = config.client;
    this.documentUri = config.documentUri;
    this.languageId = config.languageId;
    this.allowHTMLContent = config.allowHTMLContent;
    this.synchronizationMethod = config.synchronizationMethod;
    this.client.attachPlugin(this);
    void this.client.initializePromise.then(() => this.open());
  }

  private open(): void {
    if (this.destroyed || !this.client.ready) return;
    this.client.textDocumentDidOpen({
      textDocument: { uri: this.documentUri, languageId: this.languageId, text: this.view.state.sliceDoc(), version: 0 },
    });
    this.opened = true;
  }

  update(update: ViewUpdate): void {
    if (!update.docChanged || !this.opened || !this.client.ready) return;
    try {
      const changes = contentChanges(update.changes, update.startState.doc, update.state.doc, this.synchronizationMethod, this.client.positionEncoding);
      this.documentVersion += 1;
      this.client.textDocumentDidChange({ textDocument: { uri: this.documentUri, version: this.documentVersion }, contentChanges: changes });
    } catch (err) {
      console.error("[lsp] didChange failed", err);
    }
  }

  handleNotification(message: IncomingMessage): void {
    if (message.method !== "textDocument/publishDiagnostics") return;
    const params = message.params as { uri?: string; diagnostics?: LspDiagnostic[] } | undefined;
    if (!params || params.uri !== this.documentUri) return;
    const diagnostics = mapDiagnostics(this.view.state.doc, params.diagnostics ?? [], this.client.positionEncoding);
    this.view.dispatch(setDiagnostics(this.view.state, diagnostics));
  }

  /** Applies server text edits to this view in one transaction. */
  applyEdits(edits: readonly TextEdit[]): boolean {
    const changes = toOffsetEdits(this.view.state.doc, edits, this.client.positionEncoding);
    if (changes.length === 0) return false;
    this.view.dispatch({ changes, userEvent: "input.lsp" });
    return true;
  }

  destroy(): void {
    this.destroyed = true;
    this.client.detachPlugin(this);
  }
}

export const documentPlugin = ViewPlugin.fromClass(LspDocumentPlugin);

function pluginOf(view: EditorView): LspDocumentPlugin | null {
  return view.plugin(documentPlugin);
}

const textDocumentPosition = (plugin: LspDocumentPlugin, doc: Text, pos: number) => ({
  textDocument: { uri: plugin.documentUri },
  position: positionFromOffset(doc, pos, plugin.client.positionEncoding),
});

// ---- documentation ---------------------------------------------------------------------------

/** Highlights every `pre code` block of a documentation element with the editor's language. */
export function highlightDocumentation(view: EditorView, dom: HTMLElement): void {
  const lang = view.state.facet(language);
  if (!lang) return;
  const highlighter = { style: (tags: readonly import("@lezer/highlight").Tag[]) => highlightingFor(view.state, tags) };
  for (const code of Array.from(dom.querySelectorAll("pre code"))) {
    if ((code as HTMLElement).dataset.highlighted) continue;
    (code as HTMLElement).dataset.highlighted = "1";
    const text = code.textContent ?? "";
    const tree = lang.parser.parse(text);
    const out = document.createDocumentFragment();
    let at = 0;
    highlightTree(tree, highlighter, (from, to, classes) => {
      if (from > at) out.append(text.slice(at, from));
      const span = document.createElement("span");
      span.className = classes;
      span.textContent = text.slice(from, to);
      out.append(span);
      at = to;
    });
    if (at < text.length) out.append(text.slice(at));
    code.replaceChildren(out);
  }
}

// ---- hover -----------------------------------------------------------------------------------

const lspHover = hoverTooltip(async (view, pos) => {
  const plugin = pluginOf(view);
  if (!plugin || !plugin.client.ready || !plugin.client.capabilities?.hoverProvider) return null;
  let result: Hover | null;
  try {
    result = await plugin.client.textDocument<Hover | null>("hover", textDocumentPosition(plugin, view.state.doc, pos));
  } catch {
    return null;
  }
  if (!result) return null;
  const content = renderContents(result.contents);
  if (!content) return null;
  const range = result.range ? rangeToOffsets(view.state.doc, result.range, plugin.client.positionEncoding) : null;
  return {
    pos: range ? range.from : pos,
    end: range ? range.to : pos,
    above: true,
    create: (tooltipView) => {
      const dom = documentationElement(content);
      highlightDocumentation(tooltipView, dom);
      return { dom };
    },
  };
});

// ---- completion ------------------------------------------------------------------------------

const escapeClassChar = (c: string) => c.replace(/[\\\]^-]/g, (m) => `\\${m}`);

function charClass(chars: Set<string>): string {
  let word = false;
  let rest = "";
  for (const c of chars) {
    if (/\w/.test(c)) word = true;
    else rest += escapeClassChar(c);
  }
  return `[${word ? "\\w" : ""}${rest}]`;
}

/** The pattern of the token being completed, from the items' insert texts. */
export function tokenPattern(items: readonly CompletionItem[]): RegExp | null {
  const first = new Set<string>();
  const other = new Set<string>();
  for (const item of items) {
    const text = item.textEdit?.newText ?? item.label ?? "";
    const chars = Array.from(text);
    if (chars[0] !== undefined) first.add(chars[0]);
    for (const c of chars.slice(1)) other.add(c);
  }
  if (first.size === 0) return null;
  return new RegExp(`${charClass(first)}${other.size ? `${charClass(other)}*` : ""}$`, "u");
}

/** Items kept for a token, best first: the editor shows them as given. */
export function filterCompletionItems(items: readonly CompletionItem[], token: string): CompletionItem[] {
  if (!/^\w*$/.test(token.toLowerCase())) return [...items];
  const lower = token.toLowerCase();
  const kept = items.filter((i) => (i.filterText ?? i.label).toLowerCase().startsWith(lower));
  const exact = kept.filter((i) => (i.sortText ?? i.label).startsWith(token));
  const others = kept.filter((i) => !(i.sortText ?? i.label).startsWith(token));
  return [...exact, ...others];
}

async function lspCompletionSource(context: CompletionContext): Promise<CompletionResult | null> {
  const config = context.state.facet(lspConfig);
  if (!config) return null;
  const client = config.client;
  const provider = client.capabilities?.completionProvider;
  if (!client.ready || !provider) return null;
  const before = context.state.sliceDoc(context.pos - 1, context.pos);
  let triggerKind: number = CompletionTriggerKind.Invoked;
  let triggerCharacter: string | undefined;
  if (!context.explicit && before && (provider.triggerCharacters ?? []).includes(before)) {
    triggerKind = CompletionTriggerKind.TriggerCharacter;
    triggerCharacter = before;
  }
  if (triggerKind === CompletionTriggerKind.Invoked && !context.explicit && !context.matchBefore(/\w+$/)) return null;
  const encoding = client.positionEncoding;
  let result: CompletionList | CompletionItem[] | null;
  try {
    result = await client.textDocument<CompletionList | CompletionItem[] | null>("completion", {
      textDocument: { uri: config.documentUri },
      position: positionFromOffset(context.state.doc, context.pos, encoding),
      context: { triggerKind, ...(triggerCharacter !== undefined ? { triggerCharacter } : {}) },
    });
  } catch {
    return null;
  }
  if (context.aborted || !result) return null;
  const items = Array.isArray(result) ? result : (result.items ?? []);
  const pattern = tokenPattern(items);
  const match = pattern ? context.matchBefore(pattern) : null;
  const from = match ? match.from : context.pos;
  const token = match ? match.text : "";
  const options: Completion[] = filterCompletionItems(items, token).map((item) => ({
    label: item.label,
    ...(item.detail ? { detail: item.detail } : {}),
    ...(completionKindName(item.kind) ? { type: completionKindName(item.kind) } : {}),
    apply: (view: EditorView, _completion: Completion, applyFrom: number, applyTo: number) => {
      const doc = view.state.doc;
      const main = item.textEdit && "range" in item.textEdit ? item.textEdit : null;
      let mainChange: { from: number; to: number; insert: string };
      const mapped = main ? rangeToOffsets(doc, main.range, encoding, true) : null;
      if (main && mapped) mainChange = { from: mapped.from, to: Math.max(mapped.to, applyTo), insert: main.newText };
      else mainChange = { from: applyFrom, to: applyTo, insert: item.label };
      const extra = toOffsetEdits(doc, item.additionalTextEdits ?? [], encoding).filter(
        (e) => e.to <= mainChange.from || e.from >= mainChange.to,
      );
      const changes = [mainChange, ...extra];
      const caret = view.state.changes(changes).mapPos(mainChange.to, 1);
      view.dispatch({ changes, selection: EditorSelection.cursor(caret), userEvent: "input.complete" });
    },
    info: async () => {
      let documentation = item.documentation;
      if (!documentation && provider.resolveProvider) {
        try {
          documentation = (await client.completionItemResolve<CompletionItem>(item))?.documentation;
        } catch {
          documentation = undefined;
        }
      }
      const content = renderContents(documentation ?? null);
      if (!content) return null;
      const dom = documentationElement(content);
      if (context.view) highlightDocumentation(context.view, dom);
      return dom;
    },
  }));
  return { from, options, filter: false };
}

// ---- navigation --------------------------------------------------------------------------------

type DefinitionResult = Location | LocationLink | Array<Location | LocationLink> | null;

function firstLocation(result: DefinitionResult): { uri: string; range: Range } | null {
  const first = Array.isArray(result) ? result[0] : result;
  if (!first) return null;
  const uri = "uri" in first ? first.uri : first.targetUri;
  const range = "range" in first ? first.range : (first.targetSelectionRange ?? first.targetRange);
  return uri && range ? { uri, range } : null;
}

/** Where the server says the symbol at `pos` is defined; null when it does not say or fails. */
async function definitionAt(plugin: LspDocumentPlugin, view: EditorView, pos: number, method: "definition" | "typeDefinition") {
  let result: DefinitionResult;
  try {
    const params = textDocumentPosition(plugin, view.state.doc, pos);
    result = await plugin.client.textDocument<DefinitionResult>(method, params);
  } catch {
    return null;
  }
  return firstLocation(result);
}

export async function goToDefinition(view: EditorView, pos: number, onExternal: (uri: string, line: number) => void, method: "definition" | "typeDefinition" = "definition"): Promise<void> {
  const plugin = pluginOf(view);
  if (!plugin) return;
  const target = await definitionAt(plugin, view, pos, method);
  if (!target) return;
  if (target.uri !== plugin.documentUri) {
    onExternal(target.uri, target.range.start.line + 1);
    return;
  }
  const doc = view.state.doc;
  const line = doc.line(Math.min(Math.max(0, target.range.start.line), doc.lines - 1) + 1);
  const offset = Math.min(offsetFromPosition(doc, { line: line.number - 1, character: target.range.start.character }, plugin.client.positionEncoding) ?? line.from, doc.length);
  view.dispatch({ selection: EditorSelection.cursor(offset), effects: EditorView.scrollIntoView(offset, { y: "center" }) });
  view.focus();
}

async function selectDefinition(view: EditorView, pos: number, method: "definition" | "typeDefinition"): Promise<void> {
  const plugin = pluginOf(view);
  if (!plugin || !plugin.client.ready) return;
  const caps = plugin.client.capabilities;
  if (!(method === "definition" ? caps?.definitionProvider : caps?.typeDefinitionProvider)) return;
  const target = await definitionAt(plugin, view, pos, method);
  if (!target || target.uri !== plugin.documentUri) return;
  const range = rangeToOffsets(view.state.doc, target.range, plugin.client.positionEncoding, true);
  if (!range) return;
  view.dispatch({ selection: EditorSelection.range(range.from, range.to), effects: EditorView.scrollIntoView(range.from, { y: "center" }) });
}

// ---- link underline while Ctrl/Meta is held --------------------------------------------------

const setLink = StateEffect.define<{ from: number; to: number } | null>();
const linkMark = Decoration.mark({ class: "cm-lsp-link" });

const linkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    if (tr.docChanged) value = Decoration.none;
    for (const e of tr.effects) if (e.is(setLink)) value = e.value ? Decoration.set([linkMark.range(e.value.from, e.value.to)]) : Decoration.none;
    return value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

function linkAt(view: EditorView, event: MouseEvent): void {
  const current = view.state.field(linkField);
  if (!(event.ctrlKey || event.metaKey)) {
    if (current.size) view.dispatch({ effects: setLink.of(null) });
    return;
  }
  const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
  const word = pos === null ? null : view.state.wordAt(pos);
  let same = false;
  current.between(0, view.state.doc.length, (from, to) => {
    if (word && from === word.from && to === word.to) same = true;
  });
  if (same) return;
  view.dispatch({ effects: setLink.of(word ? { from: word.from, to: word.to } : null) });
}

const linkHandlers = EditorView.domEventHandlers({
  mousemove: (event, view) => linkAt(view, event),
  mouseleave: (_event, view) => {
    if (view.state.field(linkField).size) view.dispatch({ effects: setLink.of(null) });
  },
  keyup: (event, view) => {
    if ((event.key === "Control" || event.key === "Meta") && view.state.field(linkField).size) view.dispatch({ effects: setLink.of(null) });
  },
});

// ---- document highlights -----------------------------------------------------------------------

const setHighlights = StateEffect.define<DecorationSet>();
const highlightClass: Record<number, string> = {
  [DocumentHighlightKind.Read]: "cm-lsp-highlight-read",
  [DocumentHighlightKind.Write]: "cm-lsp-highlight-write",
};

const highlightField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    if (tr.docChanged) value = Decoration.none;
    for (const e of tr.effects) if (e.is(setHighlights)) value = e.value;
    return value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const highlightPlugin = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | null = null;
    constructor(readonly view: EditorView) {}
    update(update: ViewUpdate) {
      if (!update.selectionSet || update.docChanged) return;
      if (this.timer) clearTimeout(this.timer);
      this.timer = setTimeout(() => void this.request(), 100);
    }
    async request() {
      this.timer = null;
      const view = this.view;
      const plugin = pluginOf(view);
      const head = view.state.selection.main.head;
      if (!plugin || !plugin.client.ready || !plugin.client.capabilities?.documentHighlightProvider) {
        if (view.state.field(highlightField).size) view.dispatch({ effects: setHighlights.of(Decoration.none) });
        return;
      }
      let result: DocumentHighlight[] | null;
      try {
        result = await plugin.client.textDocument<DocumentHighlight[] | null>("documentHighlight", textDocumentPosition(plugin, view.state.doc, head));
      } catch {
        return;
      }
      if (view.state.selection.main.head !== head) return;
      const marks = (result ?? [])
        .map((h) => {
          const r = rangeToOffsets(view.state.doc, h.range, plugin.client.positionEncoding);
          return r && r.to > r.from ? Decoration.mark({ class: highlightClass[h.kind ?? 0] ?? "cm-lsp-highlight-text" }).range(r.from, r.to) : null;
        })
        .filter((m): m is NonNullable<typeof m> => m !== null);
      view.dispatch({ effects: setHighlights.of(Decoration.set(marks, true)) });
    }
    destroy() {
      if (this.timer) clearTimeout(this.timer);
    }
  },
);

// ---- rename ----------------------------------------------------------------------------------

/** Edits for documents other than the view's own: applied by the session manager. */
export type ExternalEditHandler = (uri: string, edits: TextEdit[]) => Promise<void> | void;

const openRename = StateEffect.define<{ placeholder: string } | null>();

function renamePanel(view: EditorView, placeholder: string, onExternalEdits: ExternalEditHandler | undefined): Panel {
  const dom = document.createElement("div");
  dom.className = "cm-lsp-rename-panel";
  const input = document.createElement("input");
  input.className = "cm-lsp-rename-input";
  input.setAttribute("aria-label", "New name");
  input.value = placeholder;
  const close = () => {
    view.dispatch({ effects: openRename.of(null) });
    view.focus();
  };
  input.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      close();
    } else if (event.key === "Enter") {
      event.preventDefault();
      const name = input.value.trim();
      close();
      if (name && name !== placeholder) void renameAt(view, view.state.selection.main.head, name, onExternalEdits);
    }
  });
  dom.append(input);
  return {
    dom,
    top: true,
    mount: () => {
      input.focus();
      input.select();
    },
  };
}

function renameField(onExternalEdits: ExternalEditHandler | undefined) {
  return StateField.define<{ placeholder: string } | null>({
    create: () => null,
    update(value, tr) {
      for (const e of tr.effects) if (e.is(openRename)) value = e.value;
      return value;
    },
    provide: (f) => showPanel.from(f, (v) => (v ? (view) => renamePanel(view, v.placeholder, onExternalEdits) : null)),
  });
}

async function startRename(view: EditorView): Promise<void> {
  const plugin = pluginOf(view);
  const caps = plugin?.client.capabilities;
  if (!plugin || !plugin.client.ready || !caps?.renameProvider) return;
  const head = view.state.selection.main.head;
  let placeholder: string;
  if (typeof caps.renameProvider === "object" && caps.renameProvider.prepareProvider) {
    let result: Range | { range: Range; placeholder: string } | { defaultBehavior: boolean } | null;
    try {
      result = await plugin.client.textDocument("prepareRename", textDocumentPosition(plugin, view.state.doc, head));
    } catch {
      return;
    }
    if (!result) return;
    if ("placeholder" in result && typeof result.placeholder === "string") placeholder = result.placeholder;
    else {
      const range = "range" in result ? result.range : "start" in result ? result : null;
      const offsets = range ? rangeToOffsets(view.state.doc, range, plugin.client.positionEncoding) : null;
      const word = view.state.wordAt(head);
      placeholder = offsets ? view.state.sliceDoc(offsets.from, offsets.to) : word ? view.state.sliceDoc(word.from, word.to) : "";
    }
  } else {
    const word = view.state.wordAt(head);
    placeholder = word ? view.state.sliceDoc(word.from, word.to) : "";
  }
  view.dispatch({ effects: openRename.of({ placeholder }) });
}

/**
 * Renames the symbol at `pos`: this view's edits in one transaction, edits to other documents
 * that views of this client show go to those views, the rest to `onExternalEdits`.
 */
export async function renameAt(view: EditorView, pos: number, newName: string, onExternalEdits?: ExternalEditHandler): Promise<boolean> {
  const plugin = pluginOf(view);
  if (!plugin || !plugin.client.ready) return false;
  let edit: WorkspaceEdit | null;
  try {
    edit = await plugin.client.textDocument<WorkspaceEdit | null>("rename", { ...textDocumentPosition(plugin, view.state.doc, pos), newName });
  } catch {
    return false;
  }
  const byUri = editsByUri(edit);
  for (const [uri, edits] of byUri) {
    if (uri === plugin.documentUri) {
      plugin.applyEdits(edits);
      continue;
    }
    const shown = plugin.client.pluginsFor(uri)[0];
    if (shown instanceof LspDocumentPlugin) shown.applyEdits(edits);
    else await onExternalEdits?.(uri, edits);
  }
  return byUri.size > 0;
}

// ---- formatting ------------------------------------------------------------------------------

/** Formats the view's document; true when edits were applied. */
export async function formatDocumentAndWait(view: EditorView): Promise<boolean> {
  const plugin = pluginOf(view);
  if (!plugin || !plugin.client.ready || !plugin.client.capabilities?.documentFormattingProvider) return false;
  const doc = view.state.doc;
  let edits: TextEdit[] | null;
  try {
    edits = await plugin.client.textDocument<TextEdit[] | null>("formatting", {
      textDocument: { uri: plugin.documentUri },
      options: { tabSize: view.state.tabSize, insertSpaces: true },
    });
  } catch {
    return false;
  }
  if (!edits || edits.length === 0 || view.state.doc !== doc) return false;
  return plugin.applyEdits(edits);
}

// ---- the extensions --------------------------------------------------------------------------

export function languageServerWithTransport(options: LanguageServerOptions): Extension {
  let client = options.client;
  if (!client) {
    if (!options.transport) throw new Error("languageServerWithTransport needs a client or a transport");
    client = new LspClientCore({ transport: options.transport, rootUri: options.rootUri, workspaceFolders: options.workspaceFolders, autoClose: true });
  }
  return [
    lspConfig.of({
      client,
      documentUri: options.documentUri,
      languageId: options.languageId,
      allowHTMLContent: options.allowHTMLContent ?? false,
      synchronizationMethod: options.synchronizationMethod ?? SynchronizationMethod.Full,
    }),
    documentPlugin,
    lspHover,
    autocompletion({ override: [lspCompletionSource] }),
    highlightField,
    highlightPlugin,
    keymap.of([
      {
        key: "Mod-F12",
        run: (view) => {
          void selectDefinition(view, view.state.selection.main.head, "typeDefinition");
          return true;
        },
      },
    ]),
    EditorView.domEventHandlers({
      mousedown: (event, view) => {
        if (!(event.ctrlKey || event.metaKey) || event.button === 0) return false;
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (pos === null) return false;
        void selectDefinition(view, pos, event.shiftKey ? "typeDefinition" : "definition");
        return true;
      },
    }),
  ];
}

export interface InteractionOptions {
  client: LspClientCore;
  documentUri: string;
  onExternal: (uri: string, line: number) => void;
  onExternalEdits?: ExternalEditHandler;
}

export function lspInteractions(options: InteractionOptions): Extension {
  return [
    Prec.high(
      keymap.of([
        {
          key: "F12",
          run: (view) => {
            void goToDefinition(view, view.state.selection.main.head, options.onExternal);
            return true;
          },
        },
        {
          key: "F2",
          run: (view) => {
            void startRename(view);
            return true;
          },
        },
        {
          key: "Shift-Alt-f",
          run: (view) => {
            void formatDocumentAndWait(view);
            return true;
          },
        },
      ]),
    ),
    EditorView.domEventHandlers({
      mousedown: (event, view) => {
        if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (pos === null) return false;
        event.preventDefault();
        void goToDefinition(view, pos, options.onExternal);
        return true;
      },
    }),
    linkField,
    linkHandlers,
    renameField(options.onExternalEdits),
  ];
}
