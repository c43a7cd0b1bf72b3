// The explorer's file search: a field that ranks the root's files and folders by a fuzzy match as
// the user types, and a list of hits that replaces the tree while the field holds a query.
import { Cancel01Icon, Search01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type Ref, useEffect, useImperativeHandle, useRef, useState } from "react";
import { useStore } from "zustand";
import { native, type SearchHit, type SearchResult } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { cn } from "../lib/utils";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "../ui/menu";
import { copyText, revealLabel, revealPath } from "../lib/path-actions";
import { FileTypeIcon, FolderIcon } from "./file-icons";

export const SEARCH_MIN_CHARS = 2;
export const SEARCH_DEBOUNCE_MS = 300;
export const SEARCH_LIMIT = 200;
export const HOVER_GUARD_MS = 250;

export interface FileSearchHandle {
  focus(): void;
  hasFocus(): boolean;
}

export interface FileSearchBoxProps {
  root: string;
  open: boolean;
  onOpenFile: (path: string) => void;
  onClose: () => void;
  onActiveChange: (active: boolean) => void;
  onRevealInTerminal?: ((folder: string) => void) | undefined;
  onAttachToAgent?: ((path: string) => void) | undefined;
  search?: (root: string, query: string, limit: number, showHidden: boolean) => Promise<Pick<SearchResult, "hits" | "truncated" | "skipped">>;
  prepare?: (root: string, showHidden: boolean) => Promise<unknown>;
  ref?: Ref<FileSearchHandle>;
}

/** The note under the hits when the built-in names were left out. */
export function skippedNote(names: readonly string[]): string {
  return `No .gitignore or .ignore here: ${names.join(", ")} left out.`;
}

export const TOO_MANY_NOTE = "This folder holds too many files and folders to search them all. Open a subfolder to search the rest.";

// Module-level, so that their identity stays the same from one render to the next.
const nativeSearch = (root: string, query: string, limit: number, showHidden: boolean) =>
  native.fsSearch({ root, query, limit, showHidden });
// Has the native side read the tree `search` ranks, so that the first keystroke finds it ready.
const nativePrepare = (root: string, showHidden: boolean) => native.fsSearchPrepare({ root, showHidden });

export function FileSearchBox({
  root,
  open,
  onOpenFile,
  onClose,
  onActiveChange,
  onRevealInTerminal,
  onAttachToAgent,
  search = nativeSearch,
  prepare = nativePrepare,
  ref,
}: FileSearchBoxProps) {
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [active, setActive] = useState(0);
  const [loading, setLoading] = useState(false);
  const [truncated, setTruncated] = useState(false);
  const [skipped, setSkipped] = useState<string[]>([]);
  const lastArrow = useRef(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const showHidden = useStore(prefsStore, (s) => s.showHidden);
  const trimmed = query.trim();

  useImperativeHandle(ref, () => ({
    focus: () => requestAnimationFrame(() => inputRef.current?.focus()),
    hasFocus: () => document.activeElement === inputRef.current && inputRef.current !== null,
  }));

  useEffect(() => {
    if (open) inputRef.current?.focus();
    else {
      setQuery("");
      setHits([]);
      setActive(0);
      setLoading(false);
      setTruncated(false);
      setSkipped([]);
    }
  }, [open]);

  // The native side reads the root's tree ahead, so the first keystroke does not wait for it.
  useEffect(() => {
    if (root) prepare(root, showHidden).catch(() => {});
  }, [root, showHidden, prepare]);

  const hasQuery = trimmed !== "";
  const onActiveRef = useRef(onActiveChange);
  onActiveRef.current = onActiveChange;
  useEffect(() => onActiveRef.current(hasQuery), [hasQuery]);

  useEffect(() => {
    let current = true;
    if (trimmed.length < SEARCH_MIN_CHARS) {
      setHits([]);
      setActive(0);
      setLoading(false);
      setTruncated(false);
      setSkipped([]);
      return;
    }
    setLoading(true);
    const timer = setTimeout(() => {
      search(root, trimmed, SEARCH_LIMIT, showHidden).then(
        (reply) => {
          if (!current) return;
          setHits(reply.hits);
          setTruncated(reply.truncated);
          setSkipped(reply.skipped ?? []);
          setActive(0);
          setLoading(false);
        },
        (error: unknown) => {
          if (!current) return;
          console.error("fs_search failed:", error);
          setHits([]);
          setTruncated(false);
          setSkipped([]);
          setActive(0);
          setLoading(false);
        },
      );
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [trimmed, root, showHidden, search]);

  useEffect(() => {
    listRef.current?.querySelector('[data-active="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [active, hits]);

  const openHit = (hit: SearchHit | undefined) => {
    if (hit && !hit.is_dir) onOpenFile(hit.path);
  };

  if (!open) return null;
  return (
    <div className="flex min-h-0 flex-col" data-testid="explorer-search">
      <div className="mx-2 mb-1 flex h-7 items-center gap-1.5 rounded-md border border-input bg-background px-2">
        <HugeiconsIcon icon={Search01Icon} size={13} className="shrink-0 text-muted-foreground" />
        <input
          ref={inputRef}
          data-testid="explorer-search-input"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder="Search files…"
          spellCheck={false}
          className="h-full min-w-0 flex-1 bg-transparent text-xs outline-none placeholder:text-muted-foreground"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              onClose();
            } else if ((e.key === "ArrowDown" || e.key === "ArrowUp") && hits.length > 0) {
              e.preventDefault();
              lastArrow.current = Date.now();
              setActive((i) => (e.key === "ArrowDown" ? (i + 1) % hits.length : (i - 1 + hits.length) % hits.length));
            } else if (e.key === "Enter") {
              e.preventDefault();
              openHit(hits[active]);
            }
          }}
        />
        {query !== "" && (
          <button type="button" aria-label="Clear search" className="text-muted-foreground hover:text-foreground" onClick={() => setQuery("")}>
            <HugeiconsIcon icon={Cancel01Icon} size={12} />
          </button>
        )}
      </div>
      {hasQuery && (
        <div ref={listRef} role="listbox" data-testid="explorer-search-results" className="min-h-0 flex-1 overflow-y-auto px-1 pb-2">
          {hits.length === 0 ? (
            <div className="px-2 py-1.5 text-xs text-muted-foreground" data-testid="explorer-search-status">
              {loading ? "Searching…" : "No matches"}
            </div>
          ) : (
            hits.map((hit, i) => (
              <HitRow
                key={hit.path}
                hit={hit}
                active={i === active}
                onHover={() => {
                  if (Date.now() - lastArrow.current > HOVER_GUARD_MS) setActive(i);
                }}
                onOpen={() => openHit(hit)}
                onRevealInTerminal={onRevealInTerminal}
                onAttachToAgent={onAttachToAgent}
              />
            ))
          )}
          {truncated && (
            <div className="px-2 py-1.5 text-2xs text-muted-foreground" data-testid="explorer-search-too-many">
              {TOO_MANY_NOTE}
            </div>
          )}
          {skipped.length > 0 && (
            <div className="px-2 py-1.5 text-2xs text-muted-foreground" data-testid="explorer-search-skipped">
              {skippedNote(skipped)}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function HitRow({
  hit,
  active,
  onHover,
  onOpen,
  onRevealInTerminal,
  onAttachToAgent,
}: {
  hit: SearchHit;
  active: boolean;
  onHover: () => void;
  onOpen: () => void;
  onRevealInTerminal?: ((folder: string) => void) | undefined;
  onAttachToAgent?: ((path: string) => void) | undefined;
}) {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="option"
          aria-selected={active}
          data-active={active}
          data-testid="explorer-search-hit"
          data-path={hit.path}
          title={hit.path}
          onMouseMove={onHover}
          onClick={onOpen}
          className={cn(
            "flex h-6 cursor-default items-center gap-1.5 rounded-sm px-2 text-xs",
            active ? "bg-sidebar-accent text-sidebar-accent-foreground" : "hover:bg-sidebar-accent/50",
          )}
        >
          {hit.is_dir ? <FolderIcon name={hit.name} open={false} size={14} /> : <FileTypeIcon name={hit.name} size={14} />}
          <span className="shrink-0 truncate">{hit.name}</span>
          <span className="min-w-0 flex-1 truncate text-right text-2xs text-muted-foreground">{hit.rel}</span>
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent>
        {!hit.is_dir && <ContextMenuItem onSelect={onOpen}>Open</ContextMenuItem>}
        {hit.is_dir && onRevealInTerminal && <ContextMenuItem onSelect={() => onRevealInTerminal(hit.path)}>Open in Terminal</ContextMenuItem>}
        <ContextMenuItem onSelect={() => void revealPath(hit.path)}>{revealLabel()}</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => void copyText(hit.path)}>Copy Path</ContextMenuItem>
        {onAttachToAgent && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => onAttachToAgent(hit.path)}>Attach to Agent</ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}
