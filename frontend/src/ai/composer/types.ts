export type AttachmentKind = "text" | "image" | "selection";

export interface Attachment {
  id: string;
  name: string;
  kind: AttachmentKind;
  mediaType: string;
  /** Text and selection attachments. */
  text?: string;
  /** Images: a data URL. */
  url?: string;
  size: number;
  /** Images with a file on disk. */
  path?: string;
  /** Selections. */
  source?: "terminal" | "editor";
}

export type SlashCommandName = "init" | "plan" | "claude-code";

export interface SlashCommand {
  name: SlashCommandName;
  invocation: string;
  label: string;
}

export interface SkillRef {
  name: string;
  description: string;
  path: string;
}

export const TERMINAL_ATTACHMENT_ID = "terminal-context";
