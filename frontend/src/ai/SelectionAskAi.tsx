// A small "Ask Tavro" button that appears at the pointer after the user selected text in a
// terminal or an editor with the mouse; it does what the ask-about-selection shortcut does.
import { SparklesIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useRef, useState } from "react";
import { cn } from "../lib/utils";
import { Kbd } from "../ui";

export const POPUP_WIDTH = 110;
/** The popup stays mounted this long after hiding, so it can fade out. */
export const POPUP_LINGER_MS = 120;

/** Where a press or release leaves the popup alone: the popup, the dock and the AI input bar. */
const KEEP_OPEN = "[data-selection-ask-ai], [data-ai-dock], [data-ai-input-bar]";
/** Where a release may have ended a selection: a terminal view or the code editor. */
const SELECTABLE = "[data-tavro-terminal], [data-editor-pane]";

/** The popup's place for a release at (x, y): above the pointer, inside the window. */
export function popupPosition(x: number, y: number, windowWidth: number): { top: number; left: number } {
  return { top: Math.max(8, y - 32), left: Math.max(8, Math.min(x - 55, windowWidth - 118)) };
}

export interface SelectionAskAiProps {
  /** The text the ask-about-selection action would take now (the active pane's or editor's). */
  readSelection: () => string | null;
  /** Does what the ask-about-selection shortcut does. */
  ask: () => void;
  /** The shortcut's key label, when it has one. */
  keyLabel: string | null;
  label: string;
}

const within = (target: EventTarget | null, selector: string) => target instanceof Element && target.closest(selector) !== null;

export function SelectionAskAi({ readSelection, ask, keyLabel, label }: SelectionAskAiProps) {
  const [at, setAt] = useState<{ top: number; left: number } | null>(null);
  const [shown, setShown] = useState(false);
  const latest = useRef(readSelection);
  latest.current = readSelection;
  const shownNow = useRef(false);
  shownNow.current = shown;

  useEffect(() => {
    let tick: ReturnType<typeof setTimeout> | null = null;
    const onUp = (e: MouseEvent) => {
      if (within(e.target, KEEP_OPEN) || !within(e.target, SELECTABLE)) return;
      const { clientX, clientY } = e;
      if (tick !== null) clearTimeout(tick);
      // The view finishes its selection after the event.
      tick = setTimeout(() => {
        tick = null;
        const text = latest.current();
        if (text && text.trim() !== "") {
          setAt(popupPosition(clientX, clientY, window.innerWidth));
          setShown(true);
        } else {
          setShown(false);
        }
      }, 0);
    };
    const onDown = (e: MouseEvent) => {
      if (!within(e.target, KEEP_OPEN)) setShown(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (!shownNow.current) return;
      // The popup takes this Escape; the dock stays as it is.
      e.preventDefault();
      shownNow.current = false;
      setShown(false);
    };
    document.addEventListener("mouseup", onUp, true);
    document.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      if (tick !== null) clearTimeout(tick);
      document.removeEventListener("mouseup", onUp, true);
      document.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);

  // Mounted while shown and for a moment after, for the fade.
  useEffect(() => {
    if (shown || at === null) return;
    const timer = setTimeout(() => setAt(null), POPUP_LINGER_MS);
    return () => clearTimeout(timer);
  }, [shown, at]);

  if (at === null) return null;
  return (
    <div
      data-selection-ask-ai=""
      data-testid="selection-ask-ai"
      data-state={shown ? "open" : "closed"}
      style={{ top: at.top, left: at.left, width: POPUP_WIDTH }}
      className={cn(
        "fixed z-50 rounded-md border border-border bg-popover p-0.5 text-popover-foreground shadow-md transition-opacity duration-[120ms]",
        shown ? "opacity-100" : "pointer-events-none opacity-0",
      )}
    >
      <button
        type="button"
        // The selection and the focus stay where they are.
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          setShown(false);
          ask();
        }}
        className="flex w-full items-center gap-1 rounded px-1.5 py-1 text-xs outline-none hover:bg-accent hover:text-accent-foreground focus-visible:ring-2 focus-visible:ring-ring/50"
      >
        <HugeiconsIcon icon={SparklesIcon} size={12} className="shrink-0" />
        <span className="truncate">{label}</span>
        {keyLabel && <Kbd className="ml-auto shrink-0 text-[10px]">{keyLabel}</Kbd>}
      </button>
    </div>
  );
}
