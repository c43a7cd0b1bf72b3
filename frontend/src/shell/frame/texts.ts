// Texts of the frame and the window lifecycle. Each is looked up in the translation tables; a key
// the tables do not hold yet shows the English text given here.
import { useCallback } from "react";
import { formatMessage, type MessageParams, translateNow, useT } from "../../i18n";

export const SHELL_TEXTS = {
  "frame.toggleSidebar": "Toggle sidebar",
  "frame.commandPalette": "Command palette",
  "frame.settings": "Settings",
  "frame.aiOpen": "Open",
  "frame.aiClose": "Close",
  "frame.aiAgent": "AI agent",
  "frame.claude": "Claude",
  "frame.search": "Search",
  "frame.gitSearch": "Git search",
  "frame.clearSearch": "Clear search",
  "frame.workspaceEnv": "Workspace environment",
  "frame.envLocal": "{platform} Local",
  "frame.envWsl": "WSL: {name}",
  "frame.wslLoading": "Loading WSL distros...",
  "frame.wslUnavailable": "WSL unavailable",
  "frame.wslNone": "No WSL distros found",
  "frame.refresh": "Refresh",
  "frame.private": "Private: hidden from AI",
  "frame.privateHint":
    "AI can't see this terminal's output. Use it for secrets, SSH, or anything you don't want sent to the model.",
  "frame.loading": "Loading…",
  "frame.noSubfolders": "No subfolders",
  "frame.hiddenCrumbs": "Show hidden folders",
  "frame.home": "Home",
  "frame.sidebarEmpty": "Nothing to show here yet.",
  "frame.dockEmpty": "The AI agent is not available in this build.",
  "statusbar.noFolder": "No folder open",
  "sidebar.files": "Files",
  "sidebar.changes": "Changes",
  "lifecycle.cancel": "Cancel",
  "lifecycle.closeAnyway": "Close Anyway",
  "lifecycle.unsavedTitle": "Unsaved Changes",
  "lifecycle.unsavedNamed": '"{title}" has unsaved changes. Close anyway?',
  "lifecycle.unsaved": "This file has unsaved changes. Close anyway?",
  "lifecycle.runningTitle": "Close Terminal?",
  "lifecycle.running": "A process is running. Closing this tab will terminate it.",
  "lifecycle.deletedNamed": '"{title}" has unsaved changes. The file has been deleted. Close anyway?',
  "lifecycle.deleted": "This file has unsaved changes. The file has been deleted. Close anyway?",
  "lifecycle.deletedMany": "{count} files have unsaved changes. They have been deleted. Close all anyway?",
  "lifecycle.groupMany": "{count} files have unsaved changes. Close them anyway?",
  "lifecycle.quitTitle": "Quit Tavro?",
  "lifecycle.quit": "A process is still running in a terminal. Quitting will terminate it.",
  "lifecycle.quitAnyway": "Quit Anyway",
  "lifecycle.ok": "OK",
} as const;

export type ShellTextKey = keyof typeof SHELL_TEXTS;
export type ShellText = (key: ShellTextKey, params?: MessageParams) => string;

function resolve(translated: string, key: ShellTextKey, params?: MessageParams): string {
  return translated === key ? formatMessage(SHELL_TEXTS[key], params) : translated;
}

export function useShellText(): ShellText {
  const t = useT();
  return useCallback<ShellText>((key, params) => resolve(t(key, params), key, params), [t]);
}

/** For code outside views: the text in the language of the moment. */
export function shellTextNow(key: ShellTextKey, params?: MessageParams): string {
  return resolve(translateNow(key, params), key, params);
}
