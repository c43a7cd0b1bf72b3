// The slice of the Language Server Protocol this client speaks.

export interface Position {
  line: number;
  character: number;
}

export interface Range {
  start: Position;
  end: Position;
}

export interface TextEdit {
  range: Range;
  newText: string;
}

export interface Location {
  uri: string;
  range: Range;
}

export interface LocationLink {
  targetUri: string;
  targetRange: Range;
  targetSelectionRange: Range;
  originSelectionRange?: Range;
}

export interface MarkupContent {
  kind: string;
  value: string;
}

export type MarkedString = string | { language: string; value: string };

export interface Hover {
  contents: MarkupContent | MarkedString | MarkedString[];
  range?: Range;
}

export interface LspDiagnostic {
  range: Range;
  severity?: number;
  code?: number | string;
  source?: string;
  message: string;
}

export interface CompletionItem {
  label: string;
  kind?: number;
  detail?: string;
  documentation?: string | MarkupContent;
  sortText?: string;
  filterText?: string;
  insertText?: string;
  textEdit?: TextEdit | { newText: string; insert: Range; replace: Range };
  additionalTextEdits?: TextEdit[];
}

export interface CompletionList {
  isIncomplete: boolean;
  items: CompletionItem[];
}

export interface DocumentHighlight {
  range: Range;
  kind?: number;
}

export interface TextDocumentEdit {
  textDocument: { uri: string; version?: number | null };
  edits: Array<TextEdit | { range?: undefined }>;
}

export interface WorkspaceEdit {
  changes?: Record<string, TextEdit[]>;
  documentChanges?: Array<TextDocumentEdit | { kind: string }>;
}

export interface ServerCapabilities {
  positionEncoding?: string;
  hoverProvider?: unknown;
  completionProvider?: { triggerCharacters?: string[]; resolveProvider?: boolean };
  definitionProvider?: unknown;
  typeDefinitionProvider?: unknown;
  documentHighlightProvider?: unknown;
  documentFormattingProvider?: unknown;
  renameProvider?: boolean | { prepareProvider?: boolean };
  [key: string]: unknown;
}

export const DiagnosticSeverity = { Error: 1, Warning: 2, Information: 3, Hint: 4 } as const;
export const CompletionTriggerKind = { Invoked: 1, TriggerCharacter: 2, TriggerForIncompleteCompletions: 3 } as const;
export const DocumentHighlightKind = { Text: 1, Read: 2, Write: 3 } as const;

/** CompletionItemKind 1..25, lower-cased. */
export const COMPLETION_KINDS = [
  "text", "method", "function", "constructor", "field", "variable", "class", "interface", "module", "property",
  "unit", "value", "enum", "keyword", "snippet", "color", "file", "reference", "folder", "enummember",
  "constant", "struct", "event", "operator", "typeparameter",
] as const;

export function completionKindName(kind: number | undefined): string | undefined {
  return kind === undefined ? undefined : COMPLETION_KINDS[kind - 1];
}
