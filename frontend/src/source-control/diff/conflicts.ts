// Conflict markers left by a merge, and the text that results from keeping one side or both.
// Lines keep their own line ending: markers are recognised with a carriage return before the
// line feed, and a resolved file is written back with the endings it had.
import type { GitStatus } from "../../lib/git-types";

export type ConflictSegment =
  | { kind: "text"; lines: string[] }
  | { kind: "conflict"; ours: string[]; theirs: string[] };

export type ConflictChoice = "ours" | "theirs" | "both";

const bare = (line: string) => (line.endsWith("\r") ? line.slice(0, -1) : line);
const markerWithLabel = (line: string, marker: string) =>
  line.startsWith(marker) && (line[marker.length] === " " || line[marker.length] === "\t");

const OURS = "<<<<<<<";
const BASE = "|||||||";
const SPLIT = "=======";
const THEIRS = ">>>>>>>";

export function hasConflictMarkers(text: string): boolean {
  let open = false;
  let close = false;
  for (const line of text.split("\n")) {
    if (!open && markerWithLabel(line, OURS)) open = true;
    if (!close && markerWithLabel(line, THEIRS)) close = true;
    if (open && close) return true;
  }
  return false;
}

export function parseConflicts(text: string): ConflictSegment[] {
  const segments: ConflictSegment[] = [];
  let plain: string[] | null = null;
  let conflict: { kind: "conflict"; ours: string[]; theirs: string[] } | null = null;
  let part: "ours" | "base" | "theirs" = "ours";
  const pushText = (line: string) => {
    if (!plain) {
      plain = [];
      segments.push({ kind: "text", lines: plain });
    }
    plain.push(line);
  };
  for (const line of text.split("\n")) {
    const b = bare(line);
    if (!conflict) {
      if (b.startsWith(OURS)) {
        conflict = { kind: "conflict", ours: [], theirs: [] };
        part = "ours";
        plain = null;
      } else {
        pushText(line);
      }
      continue;
    }
    if (part !== "theirs" && (b === SPLIT || b.startsWith(`${SPLIT} `))) {
      part = "theirs";
    } else if (part === "ours" && b.startsWith(BASE)) {
      part = "base";
    } else if (part === "theirs" && b.startsWith(THEIRS)) {
      segments.push(conflict);
      conflict = null;
    } else if (part === "ours") {
      conflict.ours.push(line);
    } else if (part === "theirs") {
      conflict.theirs.push(line);
    }
  }
  const unclosed = conflict as { kind: "conflict"; ours: string[]; theirs: string[] } | null;
  if (unclosed && (unclosed.ours.length > 0 || unclosed.theirs.length > 0)) segments.push(unclosed);
  return segments;
}

export function resolveConflicts(segments: readonly ConflictSegment[], choice: ConflictChoice): string {
  const lines: string[] = [];
  for (const s of segments) {
    if (s.kind === "text") lines.push(...s.lines);
    else if (choice === "ours") lines.push(...s.ours);
    else if (choice === "theirs") lines.push(...s.theirs);
    else lines.push(...s.ours, ...s.theirs);
  }
  return lines.join("\n");
}

/** What git wrote after the first opening and closing markers ("HEAD", "feature", "Stashed changes"). */
export function conflictLabels(text: string): { ours: string | null; theirs: string | null } {
  let ours: string | null = null;
  let theirs: string | null = null;
  for (const line of text.split("\n")) {
    const b = bare(line);
    if (ours === null && markerWithLabel(b, OURS)) ours = b.slice(OURS.length + 1).trim() || null;
    else if (ours !== null && theirs === null && markerWithLabel(b, THEIRS)) theirs = b.slice(THEIRS.length + 1).trim() || null;
    if (ours !== null && theirs !== null) break;
  }
  return { ours, theirs };
}

export interface SideNames {
  ours: string | null;
  theirs: string | null;
}

/**
 * The names of the two sides: the merge in progress names them; otherwise the markers do, with
 * git's "HEAD" read as the current branch.
 */
export function conflictSideNames(
  labels: { ours: string | null; theirs: string | null },
  status: Pick<GitStatus, "branch" | "isDetached" | "merge"> | null,
): SideNames {
  if (status?.merge) return { ours: status.merge.ours, theirs: status.merge.theirs };
  const branch = status && !status.isDetached ? status.branch : null;
  return { ours: labels.ours === "HEAD" ? branch : labels.ours, theirs: labels.theirs };
}

/** A line as it is shown: without the carriage return of a CRLF ending. */
export const displayLine = bare;
