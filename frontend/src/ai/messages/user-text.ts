// Reading a user message back: the composer wrote its context as tagged blocks; the view shows
// them as chips and only the typed text as text.

export interface CommandMarker {
  name: string;
  state: string | null;
}

export interface ContextChip {
  kind: "selection" | "file" | "snippet";
  label: string;
}

export interface ParsedUserText {
  command: CommandMarker | null;
  chips: ContextChip[];
  /** The typed text, trimmed. */
  body: string;
}

const COMMAND = /^<tavro-command name="([a-z0-9-]+)"(?: state="([a-z]+)")? \/>(?:\n+|$)/;
const SELECTION = /<selection source="(terminal|editor)">\n?([\s\S]*?)\n?<\/selection>/g;
const FILE = /<file name="([^"]*)"[^>]*>\n?([\s\S]*?)\n?<\/file>/g;
const SNIPPET = /<snippet name="([^"]*)">\n?([\s\S]*?)\n?<\/snippet>/g;

/** Lines of a block's text, trailing line feeds not counted. */
export function lineCount(text: string): number {
  const trimmed = text.replace(/\n+$/, "");
  return trimmed === "" ? 0 : trimmed.split("\n").length;
}

const withLines = (label: string, text: string) => {
  const n = lineCount(text);
  return n > 0 ? `${label} · ${n}L` : label;
};

export function parseUserText(text: string): ParsedUserText {
  let rest = text;
  let command: CommandMarker | null = null;
  const marker = COMMAND.exec(rest);
  if (marker) {
    command = { name: marker[1]!, state: marker[2] ?? null };
    rest = rest.slice(marker[0].length);
  }
  const selections: ContextChip[] = [];
  const files: ContextChip[] = [];
  const snippets: ContextChip[] = [];
  rest = rest.replace(SELECTION, (_m, source: string, body: string) => {
    selections.push({ kind: "selection", label: withLines(source === "terminal" ? "Terminal selection" : "Editor selection", body) });
    return "";
  });
  rest = rest.replace(FILE, (_m, name: string, body: string) => {
    files.push({ kind: "file", label: withLines(name, body) });
    return "";
  });
  rest = rest.replace(SNIPPET, (_m, name: string) => {
    snippets.push({ kind: "snippet", label: `#${name}` });
    return "";
  });
  return { command, chips: [...selections, ...files, ...snippets], body: rest.trim() };
}
