// The title bar's find box: incremental search in the active terminal pane or editor.
import { Cancel01Icon, Search01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { useShortcutLabel } from "../../actions";
import { cn } from "../../lib/utils";
import { useWorkbenchTabs } from "../model/store";
import { clearTarget, type FindTarget, findTargetOf, focusTarget, step, typeInto, useHandleVersion } from "./find-target";
import { useShellText } from "./texts";

let focusRequest: (() => void) | null = null;

/** The action `search.focus`: focuses the box, expanding it when compact. */
export function focusFindBox(): void {
  focusRequest?.();
}

export function FindBox({ compact }: { compact: boolean }) {
  const text = useShellText();
  useHandleVersion();
  const activeTab = useWorkbenchTabs((s) => s.tabs.find((t) => t.id === s.activeId));
  const target = findTargetOf(activeTab);
  const [query, setQuery] = useState("");
  const [expanded, setExpanded] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  // A new target starts clean; the old one loses its highlights.
  const previous = useRef<FindTarget | null>(null);
  useEffect(() => {
    const before = previous.current;
    if (before && before.key !== target?.key) clearTarget(before);
    previous.current = target;
  }, [target]);

  useEffect(() => {
    focusRequest = () => {
      setExpanded(true);
      requestAnimationFrame(() => input.current?.focus());
    };
    return () => {
      focusRequest = null;
    };
  }, []);

  const showInput = !compact || expanded || query !== "";
  const binding = useShortcutLabel("search.focus", "joined");
  const placeholder = binding ? `${text("frame.search")} (${binding})` : text("frame.search");

  const onChange = (value: string) => {
    setQuery(value);
    if (target) typeInto(target, value);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (target) step(target, query, event.shiftKey);
    } else if (event.key === "Escape") {
      event.preventDefault();
      if (target) clearTarget(target);
      setQuery("");
      setExpanded(false);
      if (target) focusTarget(target);
      else input.current?.blur();
    }
  };

  const clear = () => {
    setQuery("");
    if (target) clearTarget(target);
    input.current?.focus();
  };

  if (!showInput) {
    return (
      <button
        type="button"
        data-testid="find-button"
        aria-label={placeholder}
        title={placeholder}
        onClick={() => {
          setExpanded(true);
          requestAnimationFrame(() => input.current?.focus());
        }}
        className="inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground"
      >
        <HugeiconsIcon icon={Search01Icon} size={15} />
      </button>
    );
  }

  return (
    <div
      data-testid="find-box"
      className={cn(
        // Narrower before the tabs are: it gives up width first when the title bar is short.
        "relative flex h-7 w-48 min-w-28 shrink-[8] items-center rounded-md border border-input bg-background/60",
        "focus-within:ring-2 focus-within:ring-ring/40",
      )}
    >
      <HugeiconsIcon icon={Search01Icon} size={14} className="pointer-events-none ml-2 shrink-0 text-muted-foreground" />
      <input
        ref={input}
        value={query}
        placeholder={placeholder}
        aria-label={placeholder}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => {
          if (compact && query === "") setExpanded(false);
        }}
        className="h-full min-w-0 flex-1 bg-transparent px-1.5 text-xs outline-none placeholder:text-muted-foreground"
      />
      {query !== "" && (
        <button
          type="button"
          aria-label={text("frame.clearSearch")}
          title={text("frame.clearSearch")}
          // Keeps the focus in the box.
          onMouseDown={(e) => e.preventDefault()}
          onClick={clear}
          className="mr-1 inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-accent"
        >
          <HugeiconsIcon icon={Cancel01Icon} size={12} />
        </button>
      )}
    </div>
  );
}
