// The comparison of one file in a git-diff tab (one side of a changed file in the working tree)
// or a git-commit-file tab (one file of one commit). Only the active tab of these kinds is drawn.
import { type RefObject, useEffect, useMemo, useRef, useState } from "react";
import type { GitDiffContent } from "../../lib/git-types";
import { prefsStore, setDiffViewMode } from "../../lib/prefs";
import { cn, errorText } from "../../lib/utils";
import type { WorkbenchTab } from "../../panes/types";
import { Spinner } from "../../ui";
import { baseName } from "../panel-model";
import { ConflictResolver } from "./ConflictResolver";
import { hasConflictMarkers } from "./conflicts";
import { commitKey, dropPath, getCached, loadCommitDiff, loadWorkingDiff, workingKey } from "./diff-cache";
import { type ImagePair, imageMediaType, loadImagePair } from "./image-compare";
import { ImageCompare } from "./ImageCompare";
import { hasTextChanges, lineDiff, MAX_VISUAL_CHARS, patchCounts } from "./line-diff";
import { type DiffLayout, MergeDiff } from "./MergeDiff";

/** Below this width "auto" shows one column. */
export const SPLIT_MIN_WIDTH = 860;

export type DiffSource =
  | { kind: "working"; repoRoot: string; path: string; mode: string; originalPath: string | null }
  | { kind: "commit"; repoRoot: string; sha: string; shortSha: string; path: string; originalPath: string | null };

export function diffSourceOf(tab: WorkbenchTab | undefined): DiffSource | null {
  if (tab?.kind === "git-diff") {
    return { kind: "working", repoRoot: tab.repoRoot, path: tab.path, mode: tab.mode, originalPath: tab.originalPath };
  }
  if (tab?.kind === "git-commit-file") {
    return { kind: "commit", repoRoot: tab.repoRoot, sha: tab.sha, shortSha: tab.shortSha, path: tab.path, originalPath: tab.originalPath };
  }
  return null;
}

const keyOf = (s: DiffSource) => (s.kind === "working" ? workingKey(s.repoRoot, s.mode, s.path) : commitKey(s.repoRoot, s.sha, s.path));

type Load = { state: "loading" } | { state: "loaded"; content: GitDiffContent } | { state: "error"; message: string };

function useComparison(source: DiffSource): Load {
  const key = keyOf(source);
  const [load, setLoad] = useState<{ key: string; value: Load }>(() => {
    const hit = getCached(key);
    return { key, value: hit ? { state: "loaded", content: hit } : { state: "loading" } };
  });
  useEffect(() => {
    const hit = getCached(key);
    if (hit) {
      setLoad({ key, value: { state: "loaded", content: hit } });
      return;
    }
    let live = true;
    setLoad({ key, value: { state: "loading" } });
    const request =
      source.kind === "working"
        ? loadWorkingDiff(source.repoRoot, source.path, source.mode, source.originalPath)
        : loadCommitDiff(source.repoRoot, source.sha, source.path, source.originalPath);
    request.then(
      (content) => live && setLoad({ key, value: { state: "loaded", content } }),
      (error: unknown) => {
        const message = errorText(error, String(error));
        console.error("[GitDiffPane] Failed to load diff:", message);
        if (live) setLoad({ key, value: { state: "error", message } });
      },
    );
    return () => {
      live = false;
    };
    // The key names the source.
  }, [key]);
  return load.key === key ? load.value : { state: "loading" };
}

function usePaneWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

function LayoutToggle({ layout }: { layout: DiffLayout }) {
  const button = (value: DiffLayout, label: string) => (
    <button
      type="button"
      aria-pressed={layout === value}
      onClick={() => void setDiffViewMode(value === "split" ? "split" : "stacked")}
      className="rounded px-2 py-0.5 text-[11px] text-muted-foreground aria-pressed:bg-accent aria-pressed:text-accent-foreground"
    >
      {label}
    </button>
  );
  return (
    <div role="group" aria-label="Diff layout" data-testid="diff-layout" className="flex items-center gap-0.5 rounded-md border border-border p-0.5">
      {button("stacked", "One column")}
      {button("split", "Side by side")}
    </div>
  );
}

type View =
  | { kind: "loading" }
  | { kind: "error" }
  | { kind: "conflict"; text: string }
  | { kind: "image-pending" }
  | { kind: "image"; pair: ImagePair }
  | { kind: "not-visual"; badge: string | null; counts: { added: number; removed: number } }
  | { kind: "text"; original: string; modified: string };

export interface GitDiffPaneProps {
  source: DiffSource;
  /** A conflict was resolved: the repository changed. */
  onChanged?: (repoRoot: string) => void;
}

export function GitDiffPane({ source, onChanged }: GitDiffPaneProps) {
  const load = useComparison(source);
  const paneRef = useRef<HTMLDivElement | null>(null);
  const width = usePaneWidth(paneRef);
  const mode = prefsStore((s) => s.diffViewMode);
  const layout: DiffLayout = mode === "split" || mode === "stacked" ? mode : width >= SPLIT_MIN_WIDTH ? "split" : "stacked";

  const content = load.state === "loaded" ? load.content : null;
  const imageType = imageMediaType(source.path);
  const wantsImage = content !== null && content.isBinary && imageType !== null;
  const [images, setImages] = useState<ImagePair | null>(null);
  useEffect(() => {
    if (!wantsImage) return;
    let live = true;
    setImages(null);
    void loadImagePair(
      source.kind === "working"
        ? { kind: "working", repoRoot: source.repoRoot, path: source.path }
        : { kind: "commit", repoRoot: source.repoRoot, sha: source.sha, path: source.path },
    ).then((pair) => live && setImages(pair));
    return () => {
      live = false;
    };
  }, [wantsImage, source]);

  const view: View = useMemo(() => {
    if (load.state === "loading") return { kind: "loading" };
    if (load.state === "error") return { kind: "error" };
    const c = load.content;
    if (source.kind === "working" && !c.isBinary && hasConflictMarkers(c.modifiedContent)) return { kind: "conflict", text: c.modifiedContent };
    if (wantsImage) {
      if (images === null) return { kind: "image-pending" };
      if (images.before || images.after) return { kind: "image", pair: images };
    }
    const tooLong = c.originalContent.length > MAX_VISUAL_CHARS || c.modifiedContent.length > MAX_VISUAL_CHARS;
    if (c.isBinary || tooLong) {
      return { kind: "not-visual", badge: c.isBinary ? "Binary file" : "Large file", counts: patchCounts(c.fallbackPatch) };
    }
    return { kind: "text", original: c.originalContent, modified: c.modifiedContent };
  }, [load, source.kind, wantsImage, images]);

  const ops = useMemo(() => (view.kind === "text" ? lineDiff(view.original, view.modified) : null), [view]);
  const changed = ops !== null && hasTextChanges(ops);
  const chip = source.kind === "working" ? source.mode : source.shortSha;

  let body;
  if (view.kind === "loading" || view.kind === "image-pending") {
    body = (
      <div className="flex h-full items-center justify-center gap-2 text-xs text-muted-foreground">
        <Spinner />
        Loading diff…
      </div>
    );
  } else if (view.kind === "error") {
    body = <div className="flex h-full items-center justify-center text-xs text-muted-foreground">We couldn't load this comparison.</div>;
  } else if (view.kind === "conflict") {
    body = (
      <ConflictResolver
        repoRoot={source.repoRoot}
        path={source.path}
        text={view.text}
        onResolved={() => {
          dropPath(source.repoRoot, source.path);
          onChanged?.(source.repoRoot);
        }}
      />
    );
  } else if (view.kind === "image") {
    body = <ImageCompare path={source.path} pair={view.pair} />;
  } else if (view.kind === "not-visual") {
    body = <div className="flex h-full items-center justify-center text-xs text-muted-foreground">This file can't be shown as a visual comparison.</div>;
  } else if (!changed || !ops) {
    body = <div className="flex h-full items-center justify-center text-xs text-muted-foreground">No text changes</div>;
  } else {
    body = (
      <div className="flex h-full min-h-0 flex-col">
        {layout === "split" && (
          <div className="grid shrink-0 grid-cols-2 border-b border-border text-[11px] font-medium text-muted-foreground">
            <span className="px-3 py-1">Before</span>
            <span className="border-l border-border px-3 py-1">After</span>
          </div>
        )}
        <div className="min-h-0 flex-1">
          <MergeDiff original={view.original} modified={view.modified} ops={ops} layout={layout} />
        </div>
      </div>
    );
  }

  return (
    <div ref={paneRef} data-testid="git-diff-pane" data-view={view.kind} className="flex h-full min-h-0 flex-col bg-background">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-3 text-xs">
        <span className="rounded bg-muted px-1.5 font-mono text-[11px]" data-testid="diff-chip">
          {chip}
        </span>
        {view.kind === "not-visual" && view.badge && (
          <span className="rounded border border-border px-1.5 text-[10px] text-muted-foreground">{view.badge}</span>
        )}
        <span className="min-w-0 truncate font-medium" title={source.path}>
          {baseName(source.path)}
        </span>
        <span className="flex-1" />
        <span className="min-w-0 truncate text-muted-foreground">{source.repoRoot}</span>
        {view.kind === "not-visual" && (
          <span className="shrink-0 font-mono text-[11px]">
            <span className="text-status-added-foreground">+{view.counts.added}</span>{" "}
            <span className="text-status-removed-foreground">−{view.counts.removed}</span>
          </span>
        )}
        {view.kind === "text" && changed && <LayoutToggle layout={layout} />}
      </div>
      <div className={cn("min-h-0 flex-1")}>{body}</div>
    </div>
  );
}

export interface GitDiffStackProps {
  tabs: readonly WorkbenchTab[];
  activeId: number;
  onChanged?: (repoRoot: string) => void;
}

export function GitDiffStack({ tabs, activeId, onChanged }: GitDiffStackProps) {
  const tab = tabs.find((t) => t.id === activeId);
  const source = diffSourceOf(tab);
  // A stable object per tab, so that a re-render of the tab list does not reload.
  const stable = useMemo(() => source, [tab?.id, source ? keyOf(source) : ""]);
  if (!tab || !stable) return null;
  return <GitDiffPane key={tab.id} source={stable} onChanged={onChanged} />;
}
