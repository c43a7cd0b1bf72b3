// One terminal pane of the layout: a full-size element that hosts the emulator its leaf borrows.
// A block-mode pane stacks its hint, its block overlay and its input bar over the emulator.
import { type PointerEvent, type ReactNode, type Ref, useImperativeHandle, useRef } from "react";
import { useStore } from "zustand";
import { prefsStore } from "../lib/prefs";
import { BlockHint, BlockInputBar, BlockOverlay } from "./blocks/BlockLayers";
import { installBlockLayer, isRawInput, trackerOf } from "./blocks/block-layer";
import { notifyLeaf } from "./leaves/leaf-input";
import type { LeafId } from "../panes/leaf-id";
import { getLeaf } from "./leaves/leaf-registry";
import { type TerminalSession, type TerminalSessionOptions, useTerminalSession } from "./use-terminal-session";

installBlockLayer();

export type TerminalPaneHandle = Pick<TerminalSession, "write" | "focus" | "getBuffer" | "getSelection">;

export interface TerminalPaneProps extends Omit<TerminalSessionOptions, "container"> {
  ref?: Ref<TerminalPaneHandle>;
}

/** A press that moves more than this many pixels up or down is a drag that selects text. */
const CLICK_SLOP_PX = 4;

export function TerminalPane({ ref, ...props }: TerminalPaneProps) {
  const container = useRef<HTMLDivElement>(null);
  const session = useTerminalSession({ ...props, container });
  useImperativeHandle(
    ref,
    () => ({ write: session.write, focus: session.focus, getBuffer: session.getBuffer, getSelection: session.getSelection }),
    [session],
  );
  const hidden = props.visible ? {} : { visibility: "hidden" as const, pointerEvents: "none" as const };
  if (!props.blocks) {
    return (
      <div
        ref={container}
        className="zoom-exempt"
        data-tavro-terminal={props.leafId}
        style={{ position: "relative", width: "100%", height: "100%", overflow: "hidden", ...hidden }}
      />
    );
  }
  return (
    <div
      className="zoom-exempt"
      data-tavro-terminal={props.leafId}
      data-blocks=""
      style={{ position: "relative", width: "100%", height: "100%", overflow: "hidden", ...hidden }}
    >
      <BlockClicks leafId={props.leafId}>
        <div ref={container} style={{ position: "absolute", inset: 0 }} />
      </BlockClicks>
      <BlockHint leafId={props.leafId} />
      <BlockOverlay leafId={props.leafId} />
      <BlockBar leafId={props.leafId} focused={props.visible && (props.focused ?? true)} />
    </div>
  );
}

function BlockBar({ leafId, focused }: { leafId: LeafId; focused: boolean }) {
  const theme = useStore(prefsStore, (s) => `${s.theme}:${s.themeId}`);
  return <BlockInputBar leafId={leafId} focused={focused} themeKey={theme} />;
}

/** A click on the terminal selects the block under it (a drag stays a text selection). */
function BlockClicks({ leafId, children }: { leafId: LeafId; children: ReactNode }) {
  const pressedAt = useRef<number | null>(null);
  const down = (e: PointerEvent<HTMLDivElement>) => {
    pressedAt.current = e.button === 0 ? e.clientY : null;
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    const from = pressedAt.current;
    pressedAt.current = null;
    if (from === null || Math.abs(e.clientY - from) > CLICK_SLOP_PX) return;
    const y = e.clientY - e.currentTarget.getBoundingClientRect().top;
    // The bar takes the keyboard with the release itself: the press left it with the page, which
    // drops keys, and keys typed right after the click may come before any timer.
    const leaf = getLeaf(leafId);
    if (leaf?.block.mode === "prompt" && !isRawInput(leafId)) leaf.input.focus?.();
    // After the emulator's own handling of the release, which would clear a selection made now.
    setTimeout(() => {
      trackerOf(leafId)?.selectBlockAt(y);
      notifyLeaf(leafId);
    }, 0);
  };
  return (
    <div style={{ position: "absolute", inset: 0 }} onPointerDown={down} onPointerUp={up}>
      {children}
    </div>
  );
}
