// Turns what the composer holds into one user message: the context as tagged blocks in a fixed
// order, then the typed text, and one file part per image.
import type { FileUIPart } from "ai";
import { redact } from "../../lib/redact";
import { expandSnippets, snippetBlock, type Snippet } from "../snippets";
import { commandMarker } from "./commands";
import type { Attachment, SkillRef } from "./types";

const ENGLISH_TERMINAL_PHRASES = [
  "this error",
  "that error",
  "the error",
  "last command",
  "previous command",
  "above command",
  "last output",
  "previous output",
  "above output",
  "what happened",
  "what just happened",
  "the terminal",
  "my terminal",
  "in the terminal",
  "stack trace",
  "stacktrace",
];
const ENGLISH_TERMINAL = new RegExp(`\\b(?:${ENGLISH_TERMINAL_PHRASES.map((p) => p.replace(/ /g, "\\s+")).join("|")})\\b`, "i");
const JAPANESE_TERMINAL = /この(?:エラー|コマンド|出力)|さっき|直前|ターミナル|何が(?:起き|あっ)/;

/** Whether a request speaks of the terminal, so its output is worth sending along. */
export function speaksOfTerminal(text: string): boolean {
  return ENGLISH_TERMINAL.test(text) || JAPANESE_TERMINAL.test(text);
}

export function selectionBlock(source: "terminal" | "editor", text: string): string {
  return `<selection source="${source}">\n${text}\n</selection>`;
}

export function fileBlock(name: string, mediaType: string, text: string): string {
  return `<file name="${name}" mediaType="${mediaType}">\n${text}\n</file>`;
}

export function skillBlock(name: string, text: string): string {
  return `<skill name="${name}">\n${text}\n</skill>`;
}

export function imageReference(name: string, path: string): string {
  return `<image name="${name}" path="${path}" />`;
}

export interface MessageInput {
  /** The text after the command step: the typed text or a command's prompt. */
  text: string;
  marker: string | null;
  attachments: readonly Attachment[];
  pickedSnippets: readonly Snippet[];
  pickedSkills: readonly SkillRef[];
  /** The stored snippets, for "#handle" words in the text. */
  snippets: readonly Snippet[];
  /** The `claude` agent runs the session. */
  claude: boolean;
  /** The active terminal's redacted context, asked only when it may be attached. */
  terminalContext(): string | null;
  terminalPrivate(): boolean;
  /** A skill's instruction text; a failure leaves the skill out. */
  readSkill(path: string): Promise<string>;
}

export interface BuiltMessage {
  text: string;
  files: FileUIPart[];
  /** The terminal's output was added because the request speaks of it. */
  terminalAdded: boolean;
}

export async function buildUserMessage(input: MessageInput): Promise<BuiltMessage> {
  const pieces: string[] = [];
  if (input.marker) pieces.push(commandMarker(input.marker));

  const seenSkills = new Set<string>();
  for (const skill of input.pickedSkills) {
    if (seenSkills.has(skill.path)) continue;
    seenSkills.add(skill.path);
    try {
      const text = await input.readSkill(skill.path);
      if (text.trim()) pieces.push(skillBlock(skill.name, text));
    } catch (error) {
      console.warn("readSkill failed:", error);
    }
  }

  const snippetBlocks = new Map<string, string>();
  for (const s of input.pickedSnippets) if (!snippetBlocks.has(s.handle)) snippetBlocks.set(s.handle, snippetBlock(s.handle, s.content));
  const expanded = expandSnippets(input.text, input.snippets);
  expanded.blocks.forEach((block, i) => {
    const handle = expanded.handles[i]!;
    if (!snippetBlocks.has(handle)) snippetBlocks.set(handle, block);
  });
  pieces.push(...snippetBlocks.values());

  const selections = input.attachments.filter((a) => a.kind === "selection");
  let terminalAdded = false;
  if (input.claude && !selections.some((a) => a.source === "terminal") && speaksOfTerminal(input.text) && !input.terminalPrivate()) {
    const context = input.terminalContext();
    if (context && context.trim()) {
      pieces.push(selectionBlock("terminal", redact(context)));
      terminalAdded = true;
    }
  }
  // What the user picked in a pane or attached leaves for the model with its secrets taken out.
  for (const a of selections) pieces.push(selectionBlock(a.source ?? "editor", redact(a.text ?? "")));
  for (const a of input.attachments) if (a.kind === "text") pieces.push(fileBlock(a.name, a.mediaType, redact(a.text ?? "")));

  const images = input.attachments.filter((a) => a.kind === "image");
  if (input.claude) for (const a of images) if (a.path) pieces.push(imageReference(a.name, a.path));

  if (expanded.body) pieces.push(expanded.body);
  const text = pieces.filter((p) => p.length > 0).join("\n\n");
  const files: FileUIPart[] = images
    .filter((a) => a.url)
    .map((a) => ({ type: "file", mediaType: a.mediaType, url: a.url!, filename: a.name }));
  return { text, files, terminalAdded };
}
