import { Copy01Icon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useRef, useState } from "react";
import { writeClipboardText } from "../../lib/clipboard";
import { cn } from "../../lib/utils";

/** A state that turns true for a moment after `flash`, then back. */
export function useFlash(ms = 1500): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const flash = () => {
    if (timer.current) clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => setOn(false), ms);
  };
  return [on, flash];
}

/** Copies a text; shows a check for a moment when it was copied. */
export function CopyButton({ text, label = "Copy", className }: { text: () => string; label?: string; className?: string }) {
  const [copied, flash] = useFlash();
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      data-copied={copied || undefined}
      className={cn(
        "inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-foreground",
        className,
      )}
      onClick={() => void writeClipboardText(text()).then((ok) => ok && flash())}
    >
      <HugeiconsIcon icon={copied ? Tick02Icon : Copy01Icon} size={14} />
    </button>
  );
}
