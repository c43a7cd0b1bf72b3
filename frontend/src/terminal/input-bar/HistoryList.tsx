// The history list that Up opens over the input bar: its state, kept in a ref as well so the
// editor's keys read it without a render, where it opens in the pane, and how it is drawn.
import { Clock01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { cn } from "../../lib/utils";
import { CLOSED_LIST, type HistoryListState } from "./suggest";

export type SetHistoryList = (next: HistoryListState | ((s: HistoryListState) => HistoryListState)) => void;

/** The list's state for drawing, the same in a ref for the editor's keys, and its setter. */
export function useHistoryList() {
  const [list, setListState] = useState<HistoryListState>(CLOSED_LIST);
  const listRef = useRef(list);
  const setList: SetHistoryList = useCallback((next: HistoryListState | ((s: HistoryListState) => HistoryListState)) => {
    const value = typeof next === "function" ? next(listRef.current) : next;
    listRef.current = value;
    setListState(value);
  }, []);
  return { list, listRef, setList };
}

const HISTORY_FOOTER = "↑↓ navigate · ↵ run · esc";

interface HistoryListProps {
  items: readonly string[];
  selected: number;
  onChoose: (item: string) => void;
  onHover: (index: number) => void;
}

/** The list's tallest (Tailwind's max-h-72) and its gap to the bar's row. */
const LIST_MAX_PX = 288;
const LIST_GAP_PX = 4;

/**
 * Where the history list opens within the pane: above the bar's row while it fits there, else on
 * the side with more room, never taller than that room (the pane cuts off what reaches out).
 */
export function placeHistoryList(above: number, below: number, natural: number): { below: boolean; maxHeight: number } {
  const wanted = Math.min(natural, LIST_MAX_PX);
  if (wanted <= above || above >= below) return { below: false, maxHeight: Math.max(0, Math.min(LIST_MAX_PX, above)) };
  return { below: true, maxHeight: Math.max(0, Math.min(LIST_MAX_PX, below)) };
}

export function HistoryList({ items, selected, onChoose, onHover }: HistoryListProps) {
  const box = useRef<HTMLDivElement>(null);
  const listEl = useRef<HTMLUListElement>(null);
  const [place, setPlace] = useState({ below: false, maxHeight: LIST_MAX_PX });
  // Measured before the list is drawn: at a prompt on the pane's top row (after Ctrl+L) it opens downwards.
  useLayoutEffect(() => {
    const el = box.current;
    const row = el?.parentElement;
    const pane = row?.closest("[data-tavro-terminal]");
    if (!el || !row || !pane) return;
    const p = pane.getBoundingClientRect();
    if (p.height <= 0) return;
    const r = row.getBoundingClientRect();
    const natural = el.scrollHeight + (listEl.current ? listEl.current.scrollHeight - listEl.current.clientHeight : 0);
    const next = placeHistoryList(r.top - p.top - LIST_GAP_PX, p.bottom - r.bottom - LIST_GAP_PX, natural);
    setPlace((was) => (was.below === next.below && was.maxHeight === next.maxHeight ? was : next));
  }, [items]);
  useEffect(() => {
    const el = listEl.current?.children[selected] as HTMLElement | undefined;
    el?.scrollIntoView?.({ block: "nearest" });
  }, [selected, items, place]);
  return (
    <div
      ref={box}
      className={cn(
        "absolute left-0 z-20 flex w-[min(40rem,100%)] flex-col overflow-hidden rounded-md border bg-popover text-popover-foreground shadow-md",
        place.below ? "top-full mt-1" : "bottom-full mb-1",
      )}
      style={{ maxHeight: place.maxHeight }}
      data-tavro-history-list={place.below ? "below" : "above"}
    >
      <ul ref={listEl} role="listbox" className="min-h-0 flex-1 overflow-y-auto py-1">
        {items.map((item, index) => (
          <li
            key={`${index}:${item}`}
            role="option"
            aria-selected={index === selected}
            className={`flex cursor-pointer items-center gap-2 px-2 py-0.5 font-mono text-xs ${index === selected ? "bg-accent text-accent-foreground" : ""}`}
            onMouseDown={(event) => {
              // The editor keeps the focus.
              event.preventDefault();
              onChoose(item);
            }}
            onMouseEnter={() => onHover(index)}
          >
            <HugeiconsIcon icon={Clock01Icon} size={12} strokeWidth={1.8} className="shrink-0 opacity-60" />
            <span className="truncate whitespace-pre">{item}</span>
          </li>
        ))}
      </ul>
      <div className="border-t px-2 py-0.5 text-[10px] opacity-60">{HISTORY_FOOTER}</div>
    </div>
  );
}
