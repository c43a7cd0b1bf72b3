// The Editor section's rules as plain data: the delay field and the custom-server dialog.
import type { LspCustomServer } from "../lib/prefs/schema";

/** The delay written for a typed text, or null when the text is not a finite number. */
export function normalizeDelay(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  return Math.min(60000, Math.max(100, Math.round(n)));
}

export interface CustomServerFields {
  name: string;
  command: string;
  args: string;
  extensions: string;
  languageId: string;
  rootMarkers: string;
}

export const EMPTY_FIELDS: CustomServerFields = { name: "", command: "", args: "", extensions: "", languageId: "", rootMarkers: "" };

export function parseExtensions(text: string): string[] {
  return text
    .split(",")
    .map((e) => e.trim().replace(/^\./, "").toLowerCase())
    .filter((e) => e !== "");
}

/** The record the dialog writes, or null while "Add server" stays disabled. */
export function customServerFrom(fields: CustomServerFields): LspCustomServer | null {
  const name = fields.name.trim();
  const command = fields.command.trim();
  const exts = parseExtensions(fields.extensions);
  if (!name || !command || exts.length === 0) return null;
  const languageId = fields.languageId.trim() || exts[0]!;
  return {
    id: `custom-${command}`,
    name,
    command,
    args: fields.args.trim() ? fields.args.trim().split(/\s+/) : [],
    languages: Object.fromEntries(exts.map((e) => [e, languageId])),
    rootMarkers: fields.rootMarkers
      .split(",")
      .map((m) => m.trim())
      .filter((m) => m !== ""),
  };
}

/** The custom servers after adding one: an entry with the same id is replaced. */
export function withCustomServer(list: readonly LspCustomServer[], server: LspCustomServer): LspCustomServer[] {
  return [...list.filter((s) => s.id !== server.id), server];
}
