// A handle for browser automation: mounts a terminal pane into any element and reads it back,
// so end-to-end tests can drive the real view without the workbench around it. It grants
// nothing new: any script of this origin can already open terminals through the page's IPC.
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { disposeLeaf, getLeaf, getLeafBuffer, leafCwd, ptyOfLeaf, writeToLeaf } from "./terminal/leaf-sessions";
import { slotRenderer } from "./terminal/slot-pool";
import { TerminalPane } from "./terminal/TerminalPane";
import { exposeOnWindow } from "./test-hooks";

export interface TerminalMountOptions {
  leafId?: string;
  cwd?: string | null;
  visible?: boolean;
  /** Whether the pane counts as the focused one (default: when visible). */
  focused?: boolean;
}

export interface TerminalLeafInfo {
  ptyId: number | null;
  exitCode: number | null;
  cwd: string | null;
  renderer: "webgl" | "dom" | null;
  hasSlot: boolean;
}

export interface TerminalTestHook {
  mount(element: HTMLElement, options?: TerminalMountOptions): string;
  /** Shows or hides a mounted pane. */
  setVisible(leafId: string, visible: boolean): void;
  unmount(leafId: string): void;
  dispose(leafId: string): void;
  write(leafId: string, text: string): boolean;
  buffer(leafId: string, lines?: number): string;
  info(leafId: string): TerminalLeafInfo | null;
}

declare global {
  interface Window {
    readonly __TAVRO_TERMINAL__?: TerminalTestHook;
  }
}

export function exposeTerminal(): void {
  if (window.__TAVRO_TERMINAL__) return;
  const roots = new Map<string, { root: Root; element: HTMLElement; cwd: string | null; focused?: boolean }>();
  const exits = new Map<string, number>();
  let counter = 0;

  const render = (leafId: string, visible: boolean) => {
    const entry = roots.get(leafId);
    if (!entry) return;
    entry.root.render(
      createElement(TerminalPane, {
        leafId,
        visible,
        focused: visible && (entry.focused ?? true),
        initialCwd: entry.cwd,
        onExit: (code: number) => exits.set(leafId, code),
      }),
    );
  };

  const hook: TerminalTestHook = {
    mount(element, options = {}) {
      const leafId = options.leafId ?? `test-leaf-${++counter}`;
      roots.get(leafId)?.root.unmount();
      roots.set(leafId, { root: createRoot(element), element, cwd: options.cwd ?? null, focused: options.focused });
      render(leafId, options.visible ?? true);
      return leafId;
    },
    setVisible(leafId, visible) {
      render(leafId, visible);
    },
    unmount(leafId) {
      roots.get(leafId)?.root.unmount();
      roots.delete(leafId);
    },
    dispose(leafId) {
      hook.unmount(leafId);
      disposeLeaf(leafId);
    },
    write: (leafId, text) => writeToLeaf(leafId, text),
    buffer: (leafId, lines) => getLeafBuffer(leafId, lines),
    info(leafId) {
      const leaf = getLeaf(leafId);
      if (!leaf) return null;
      return {
        ptyId: ptyOfLeaf(leafId),
        exitCode: exits.get(leafId) ?? null,
        cwd: leafCwd(leafId),
        renderer: slotRenderer(leafId),
        hasSlot: leaf.hasSlot,
      };
    },
  };
  exposeOnWindow("__TAVRO_TERMINAL__", hook);
}
