// A handle for browser automation: mounts a terminal pane into any element and reads it back,
// so end-to-end tests can drive the real view without the workbench around it. It grants
// nothing new: any script of this origin can already open terminals through the page's IPC.
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { isRawInput, trackerOf } from "./terminal/blocks/block-layer";
import { asLeafId, type LeafId, parseLeafId } from "./panes/leaf-id";
import { getLeafBuffer, leafCwd, ptyOfLeaf } from "./terminal/leaves/leaf-queries";
import { getLeaf } from "./terminal/leaves/leaf-registry";
import { setOutputTap, writeToLeaf } from "./terminal/leaves/leaf-pty";
import { disposeLeaf, ensureLeaf } from "./terminal/leaves/leaf-sessions";
import { TerminalPane } from "./terminal/TerminalPane";
import { exposeOnWindow } from "./test-hooks";

/** A leaf as automation names it: the id `mount` answered, or a pane's `data-tavro-terminal` text. */
type LeafRef = LeafId | number | string;

export interface TerminalMountOptions {
  leafId?: LeafRef;
  cwd?: string | null;
  visible?: boolean;
  /** Whether the pane counts as the focused one (default: when visible). */
  focused?: boolean;
  /** A command-block pane. */
  blocks?: boolean;
  /**
   * The native side leaves nothing out of a new pane's output (it is not told the scrollback),
   * so that every byte arrives; default false.
   */
  wholeOutput?: boolean;
}

export interface TerminalLeafInfo {
  ptyId: number | null;
  exitCode: number | null;
  cwd: string | null;
  renderer: "webgl" | "dom" | null;
  hasSlot: boolean;
  /** The emulator's font size in pixels (the preference times the zoom); null without one. */
  fontSize: number | null;
  /** Output the emulator's write queue dropped. */
  dropped: number;
}

export interface TerminalOutputStats {
  /** Bytes of output that arrived from the native side since `watchOutput`. */
  bytes: number;
  /** Native backpressure notices among them. */
  notices: number;
  /** Whether the text given to `watchOutput` has arrived (on screen or not). */
  found: boolean;
  /**
   * FNV-1a (32 bits) of the bytes between the first `begin` and the following `end` given to
   * `watchOutput` (both excluded), their length, and whether `end` came; null without markers.
   */
  between: { digest: number; bytes: number; ended: boolean } | null;
}

export interface TerminalTestHook {
  mount(element: HTMLElement, options?: TerminalMountOptions): LeafId;
  /** Shows or hides a mounted pane. */
  setVisible(leafId: LeafRef, visible: boolean): void;
  unmount(leafId: LeafRef): void;
  dispose(leafId: LeafRef): void;
  write(leafId: LeafRef, text: string): boolean;
  buffer(leafId: LeafRef, lines?: number): string;
  info(leafId: LeafRef): TerminalLeafInfo | null;
  /**
   * Starts counting a leaf's output as it arrives, looking out for `lookFor`; with `between`
   * (two ASCII markers) it also digests what arrives between them.
   */
  watchOutput(leafId: LeafRef, lookFor?: string, between?: [string, string]): void;
  outputStats(leafId: LeafRef): TerminalOutputStats | null;
  /** Selects the whole screen of a pane's emulator, as a mouse drag over it would. */
  selectAll(leafId: LeafRef): boolean;
  /** A block-mode pane's blocks and where its keys go; null for other panes. */
  blocks(leafId: LeafRef): TerminalBlocksInfo | null;
}

export interface TerminalBlocksInfo {
  mode: "prompt" | "running" | "alt";
  /** Keys go to the terminal at a prompt (no input bar). */
  raw: boolean;
  selectedId: string | null;
  blocks: Array<{ id: string; command: string; exitCode: number | null; output: string }>;
  /** The command the shell said it started (its block is open), until it ends; null otherwise. */
  started: string | null;
}

const NATIVE_NOTICE = "[tavro: dropped output due to backpressure]";

declare global {
  interface Window {
    readonly __TAVRO_TERMINAL__?: TerminalTestHook;
  }
}

export function exposeTerminal(): void {
  if (window.__TAVRO_TERMINAL__) return;
  const roots = new Map<LeafId, { root: Root; element: HTMLElement; cwd: string | null; focused?: boolean; blocks?: boolean }>();
  const exits = new Map<LeafId, number>();
  // Below zero, so that they never meet the workbench's leaves.
  let counter = 0;
  const leafOf = (ref: LeafRef): LeafId => {
    const id = parseLeafId(ref);
    if (id === null) throw new Error(`not a leaf id: ${String(ref)}`);
    return id;
  };

  const render = (leafId: LeafId, visible: boolean) => {
    const entry = roots.get(leafId);
    if (!entry) return;
    entry.root.render(
      createElement(TerminalPane, {
        leafId,
        visible,
        focused: visible && (entry.focused ?? true),
        initialCwd: entry.cwd,
        blocks: entry.blocks ?? false,
        onExit: (code: number) => exits.set(leafId, code),
      }),
    );
  };

  interface Span {
    begin: string;
    end: string;
    /** Where the scan stands: looking for the begin marker, digesting, or done. */
    state: "before" | "inside" | "after";
    /** Marker bytes matched so far. */
    matched: number;
    /** Bytes that may be the start of the end marker, held back from the digest. */
    held: number[];
    digest: number;
    bytes: number;
  }
  const digestByte = (span: Span, b: number) => {
    span.digest = Math.imul(span.digest ^ b, 0x01000193) >>> 0;
    span.bytes++;
  };
  // A byte-wise scan: markers may be split between messages.
  const scanSpan = (span: Span, bytes: Uint8Array) => {
    for (const b of bytes) {
      if (span.state === "after") return;
      const marker = span.state === "before" ? span.begin : span.end;
      if (b === marker.charCodeAt(span.matched)) {
        span.matched++;
        if (span.state === "inside") span.held.push(b);
        if (span.matched === marker.length) {
          span.state = span.state === "before" ? "inside" : "after";
          span.matched = 0;
          span.held = [];
        }
        continue;
      }
      // Markers are distinct words, so a mismatch restarts the match at this byte.
      if (span.state === "inside") for (const h of span.held) digestByte(span, h);
      span.held = [];
      span.matched = b === marker.charCodeAt(0) ? 1 : 0;
      if (span.state === "inside") {
        if (span.matched === 1) span.held.push(b);
        else digestByte(span, b);
      }
    }
  };

  const watched = new Map<LeafId, TerminalOutputStats & { tail: string; lookFor: string; span: Span | null }>();
  const latin1 = new TextDecoder("latin1");
  const tap = (leafId: LeafId, bytes: Uint8Array) => {
    const stats = watched.get(leafId);
    if (!stats) return;
    stats.bytes += bytes.length;
    if (stats.span) scanSpan(stats.span, bytes);
    // The notice may be split between two messages: look across the seam.
    const text = stats.tail + latin1.decode(bytes);
    if (stats.lookFor && text.includes(stats.lookFor)) stats.found = true;
    let at = text.indexOf(NATIVE_NOTICE);
    while (at >= 0) {
      stats.notices++;
      at = text.indexOf(NATIVE_NOTICE, at + NATIVE_NOTICE.length);
    }
    const keep = Math.max(0, text.length - (Math.max(NATIVE_NOTICE.length, stats.lookFor.length) - 1));
    stats.tail = text.slice(keep);
    // What is kept must not be counted twice.
    if (stats.tail.includes(NATIVE_NOTICE)) stats.tail = "";
  };

  const hook: TerminalTestHook = {
    mount(element, options = {}) {
      const leafId = options.leafId === undefined ? asLeafId(-++counter) : leafOf(options.leafId);
      roots.get(leafId)?.root.unmount();
      if (options.wholeOutput) ensureLeaf(leafId, options.cwd ?? null, options.blocks ?? false).elide = false;
      roots.set(leafId, { root: createRoot(element), element, cwd: options.cwd ?? null, focused: options.focused, blocks: options.blocks });
      render(leafId, options.visible ?? true);
      return leafId;
    },
    setVisible(ref, visible) {
      render(leafOf(ref), visible);
    },
    unmount(ref) {
      const leafId = leafOf(ref);
      roots.get(leafId)?.root.unmount();
      roots.delete(leafId);
    },
    dispose(ref) {
      hook.unmount(ref);
      disposeLeaf(leafOf(ref));
    },
    write: (ref, text) => writeToLeaf(leafOf(ref), text),
    buffer: (ref, lines) => getLeafBuffer(leafOf(ref), lines),
    selectAll(ref) {
      const term = getLeaf(leafOf(ref))?.slot.lease?.term;
      if (!term) return false;
      term.selectAll();
      return true;
    },
    blocks(ref) {
      const leafId = leafOf(ref);
      const leaf = getLeaf(leafId);
      const tracker = trackerOf(leafId);
      if (!leaf?.blocks || !tracker) return null;
      return {
        mode: leaf.block.mode,
        raw: isRawInput(leafId),
        selectedId: tracker.selectedId,
        blocks: tracker.entries.map((b) => ({
          id: b.id,
          command: b.command,
          exitCode: b.exitCode,
          output: tracker.readBlock(b.id)?.output ?? "",
        })),
        started: tracker.live?.command ?? null,
      };
    },
    info(ref) {
      const leafId = leafOf(ref);
      const leaf = getLeaf(leafId);
      if (!leaf) return null;
      return {
        ptyId: ptyOfLeaf(leafId),
        exitCode: exits.get(leafId) ?? null,
        cwd: leafCwd(leafId),
        renderer: leaf.slot.lease?.renderer() ?? null,
        hasSlot: leaf.slot.lease?.showing ?? false,
        fontSize: leaf.slot.lease?.term?.options.fontSize ?? null,
        dropped: leaf.slot.lease?.droppedOutput() ?? 0,
      };
    },
    watchOutput(ref, lookFor = "", between) {
      const span: Span | null = between
        ? { begin: between[0], end: between[1], state: "before", matched: 0, held: [], digest: 0x811c9dc5, bytes: 0 }
        : null;
      watched.set(leafOf(ref), { bytes: 0, notices: 0, found: false, tail: "", lookFor, span, between: null });
      setOutputTap(tap);
    },
    outputStats(ref) {
      const stats = watched.get(leafOf(ref));
      if (!stats) return null;
      const span = stats.span;
      const between = span ? { digest: span.digest, bytes: span.bytes, ended: span.state === "after" } : null;
      return { bytes: stats.bytes, notices: stats.notices, found: stats.found, between };
    },
  };
  exposeOnWindow("__TAVRO_TERMINAL__", hook);
}
