// One terminal pane of the layout: a full-size element that hosts the emulator its leaf borrows.
import { type Ref, useImperativeHandle, useRef } from "react";
import { type TerminalSession, type TerminalSessionOptions, useTerminalSession } from "./use-terminal-session";

export type TerminalPaneHandle = Pick<TerminalSession, "write" | "focus" | "getBuffer" | "getSelection">;

export interface TerminalPaneProps extends Omit<TerminalSessionOptions, "container"> {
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
