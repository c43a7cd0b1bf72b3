// What the status bar says about the active file's language server, and when it says it.
import type { LspActivationState } from "../../lib/prefs";
import type { ServerPreset } from "./presets";

export type LspStatus =
  | { kind: "nothing" }
  | { kind: "enable"; preset: ServerPreset }
  | { kind: "install"; preset: ServerPreset; root: string | null }
  | { kind: "error"; preset: ServerPreset; reason: string }
  | { kind: "active"; preset: ServerPreset; status: "starting" | "running" };

export interface LspStatusInputs {
  preset: ServerPreset | null;
  local: boolean;
  activation: LspActivationState | undefined;
  /** Where the server would run for the file: undefined while unknown, null when nowhere. */
  root: string | null | undefined;
  /** The program found for the file: undefined while unknown, null when not found. */
  detected: string | null | undefined;
  session: { status: "starting" | "running" } | undefined;
  failed: string | undefined;
}

export function lspStatusOf(i: LspStatusInputs): LspStatus {
  const { preset } = i;
  if (!preset || !i.local || i.activation === "dismissed") return { kind: "nothing" };
  if (i.activation === "enabled") {
    if (i.session) return { kind: "active", preset, status: i.session.status };
    if (i.failed) return { kind: "error", preset, reason: i.failed };
    return { kind: "nothing" };
  }
  if (i.root === undefined || i.detected === undefined) return { kind: "nothing" };
  if (i.detected === null) return { kind: "install", preset, root: i.root };
  // An installed server is offered only where it could run (never rooted at the home folder).
  return i.root === null ? { kind: "nothing" } : { kind: "enable", preset };
}

/**
 * Whether the pill shows. An installed server is offered, and a server the user turned on shows
 * its state, always; offers to install a missing one are the prompts `showLspStatus` turns on.
 */
export function lspPillShows(status: LspStatus, showInstallPrompts: boolean): boolean {
  if (status.kind === "nothing") return false;
  return status.kind !== "install" || showInstallPrompts;
}
