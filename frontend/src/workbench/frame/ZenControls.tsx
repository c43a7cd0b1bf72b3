// Zen mode hides the title and status bars, and with them the window's buttons: a hint says how
// to leave it, and a small button under the window's top edge, shown while the pointer is at the
// edge, leaves it. Hidden, the button takes no clicks from the view below it.
import { ArrowShrink02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { useShortcutLabel } from "../../actions";
import { frameStore } from "./frame-store";
import { useShellText } from "./texts";

export function ZenControls() {
  const text = useShellText();
  const keys = useShortcutLabel("view.zenMode", "joined");
  // The hint stays until the user does something: a key or a click.
  const [hint, setHint] = useState(true);
  useEffect(() => {
    if (!hint) return;
    const done = () => setHint(false);
    window.addEventListener("keydown", done, true);
    window.addEventListener("pointerdown", done, true);
    return () => {
      window.removeEventListener("keydown", done, true);
      window.removeEventListener("pointerdown", done, true);
    };
  }, [hint]);

  return (
    <>
      {hint && (
        <div
          data-testid="zen-hint"
          role="status"
          className="pointer-events-none absolute top-10 left-1/2 z-50 -translate-x-1/2 rounded-full border border-border bg-popover/95 px-3 py-1 text-xs text-muted-foreground shadow-md"
        >
          {keys ? text("frame.zenHint", { shortcut: keys }) : text("frame.zenHintNoKeys")}
        </div>
      )}
      <div data-testid="zen-edge" className="group absolute top-0 left-1/2 z-50 h-2.5 w-64 -translate-x-1/2">
        <button
          type="button"
          data-testid="zen-leave"
          aria-label={text("frame.zenLeave")}
          title={keys ? `${text("frame.zenLeave")} (${keys})` : text("frame.zenLeave")}
          // A click leaves the keyboard where it was.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => frameStore().getState().toggleZen()}
          className="pointer-events-none absolute top-1.5 left-1/2 inline-flex h-7 -translate-x-1/2 items-center gap-1.5 rounded-md border border-border bg-popover/95 px-2 text-xs whitespace-nowrap text-foreground opacity-0 shadow-md transition-opacity group-hover:pointer-events-auto group-hover:opacity-100 focus-visible:pointer-events-auto focus-visible:opacity-100"
        >
          <HugeiconsIcon icon={ArrowShrink02Icon} size={14} />
          {text("frame.zenLeave")}
        </button>
      </div>
    </>
  );
}
