// Binds a mounted terminal pane to its leaf session. The session lives on when the pane
// unmounts; only `disposeLeaf` ends it.
import type { TerminalSearch } from "./terminal-search";
import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import type { LeafId } from "../panes/leaf-id";
import { getLeafBuffer, leafSelection } from "./leaves/leaf-queries";
import { writeToLeaf } from "./leaves/leaf-pty";
import { attachLeaf, ensureLeaf, focusLeaf, setLeafFocused, setLeafVisible } from "./leaves/leaf-sessions";
import { applyThemeToSlots } from "./slots/slot-theme";

export interface TerminalSessionOptions {
  leafId: LeafId;
  container: RefObject<HTMLElement | null>;
  visible: boolean;
  focused?: boolean;
  initialCwd?: string | null;
  blocks?: boolean;
  /** The shell the pane runs ("" for the system's default); null or absent: the preference's. */
  shell?: string | null;
  onSearchReady?: (search: TerminalSearch) => void;
  onExit?: (code: number) => void;
  onCwd?: (cwd: string) => void;
  onShell?: (shell: string) => void;
}

export interface TerminalSession {
  write(text: string): void;
  focus(): void;
  getBuffer(lines?: number): string;
  getSelection(): string | null;
  applyTheme(): void;
}

export function useTerminalSession(options: TerminalSessionOptions): TerminalSession {
  const { leafId, container, visible, focused = true, initialCwd = null, blocks = false, shell = null } = options;
  ensureLeaf(leafId, initialCwd, blocks, shell);

  // The latest callbacks and flags, read when the leaf calls back or attaches.
  const latest = useRef(options);
  latest.current = options;
  const state = useRef({ visible, focused });
  state.current = { visible, focused };

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    return attachLeaf(leafId, {
      container: element,
      visible: () => state.current.visible,
      focused: () => state.current.focused,
      callbacks: {
        onSearchReady: (search) => latest.current.onSearchReady?.(search),
        onExit: (code) => latest.current.onExit?.(code),
        onCwd: (cwd) => latest.current.onCwd?.(cwd),
        onShell: (name) => latest.current.onShell?.(name),
      },
    });
  }, [leafId, container]);

  useEffect(() => setLeafVisible(leafId, visible), [leafId, visible]);
  useEffect(() => setLeafFocused(leafId, focused), [leafId, focused]);
  // A pane that goes (its tab's layout changed and it is drawn anew, or it closed) lets go of the
  // keyboard first: the views it holds, unmounted after this and mounted again before its focus is
  // set anew, must not take the keyboard back for a pane that is no longer the active one.
  useLayoutEffect(() => () => setLeafFocused(leafId, false), [leafId]);

  const write = useCallback((text: string) => void writeToLeaf(leafId, text), [leafId]);
  const focus = useCallback(() => focusLeaf(leafId), [leafId]);
  const getBuffer = useCallback((lines = 200) => getLeafBuffer(leafId, lines), [leafId]);
  const getSelection = useCallback(() => leafSelection(leafId), [leafId]);
  return useMemo(
    () => ({ write, focus, getBuffer, getSelection, applyTheme: applyThemeToSlots }),
    [write, focus, getBuffer, getSelection],
  );
}
