// One terminal pane of the layout: a full-size element that hosts the emulator its leaf borrows.
import type { SearchAddon } from "@xterm/addon-search";
import { type Ref, useImperativeHandle, useRef } from "react";
import type { LeafId } from "./leaf-id";
import { useTerminalSession } from "./use-terminal-session";

export interface TerminalPaneHandle {
  write(text: string): void;
  focus(): void;
  getBuffer(lines?: number): string;
  getSelection(): string | null;
}

export interface TerminalPaneProps {
  leafId: LeafId;
  visible: boolean;
  focused?: boolean;
  initialCwd?: string | null;
  blocks?: boolean;
  onSearchReady?: (search: SearchAddon) => void;
  onExit?: (code: number) => void;
  onCwd?: (cwd: string) => void;
  ref?: Ref<TerminalPaneHandle>;
}

export function TerminalPane({ ref, ...props }: TerminalPaneProps) {
  const container = useRef<HTMLDivElement>(null);
  const session = useTerminalSession({ ...props, container });
  useImperativeHandle(
    ref,
    () => ({ write: session.write, focus: session.focus, getBuffer: session.getBuffer, getSelection: session.getSelection }),
    [session],
  );
  return (
    <div
      ref={container}
      className="zoom-exempt"
      data-tavro-terminal={props.leafId}
      style={{
        position: "relative",
        width: "100%",
        height: "100%",
        overflow: "hidden",
        ...(props.visible ? {} : { visibility: "hidden", pointerEvents: "none" }),
      }}
    />
  );
}
