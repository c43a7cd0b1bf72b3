// What a block-mode pane draws over its terminal, bottom to top: the hint of an untouched terminal,
// the block overlay (headers, dividers, copy menu, ask button, sticky header) and the input bar.
import { ComputerTerminal01Icon, Copy01Icon, SparklesIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast } from "../../lib/toast";
import { useShortcutLabel } from "../../actions";
import { useT } from "../../i18n";
import { trimOutputForAi } from "../../lib/context-actions";
import { native } from "../../lib/native";
import { nativePath } from "../../lib/native-plugins";
import { prefsStore, recordTokenSaverStat } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { AppLogo } from "../../ui";
import { DropdownMenu, DropdownMenuContent, DropdownMenuPlainItem, DropdownMenuTrigger } from "../../ui/menu";
import type { LeafId } from "../../panes/leaf-id";
import { leafCwd } from "../leaves/leaf-queries";
import { type BlockMode, getLeaf } from "../leaves/leaf-registry";
import { clipboardWrite } from "../slots/slot-clipboard";
import { askAiOffer } from "./ask-ai";
import { submitCommand, watchLeaf } from "../leaves/leaf-input";
import { interruptFromBar, isRawInput, trackerOf } from "./block-layer";
import { type HintState, useHintShown } from "./hint-return";
import { askPrompt, formatDuration, headerMetas, tailForAsk, withTilde } from "./format";
import type { PromptRegion } from "./at-prompt";
import type { BlockBox, BlockView } from "./block-view";
import ShellInput from "../input-bar/ShellInput";


const HEADER_PX = 22;
const HINT_FADE_MS = 500;
const HINT_GONE_MS = 600;

/** Re-reads `read` whenever the leaf's blocks notify; re-renders only when `same` says it changed. */
function useBlockValue<T>(leafId: LeafId, read: () => T, same: (a: T, b: T) => boolean): T {
  const [value, setValue] = useState(read);
  const latest = useRef({ read, same, value });
  latest.current = { read, same, value };
  useEffect(() => {
    const update = () => {
      const next = latest.current.read();
      if (!latest.current.same(latest.current.value, next)) {
        latest.current.value = next;
        setValue(next);
      }
    };
    update();
    return watchLeaf(leafId, update);
  }, [leafId]);
  return value;
}

let homePromise: Promise<string | null> | null = null;
function useHomeDir(): string | null {
  const [home, setHome] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    homePromise ??= nativePath.resolveDirectory("home").catch(() => null);
    void homePromise.then((h) => live && setHome(h));
    return () => {
      live = false;
    };
  }, []);
  return home;
}

// ---- the overlay ------------------------------------------------------------------------------------

const EMPTY_VIEW: BlockView = { blocks: [], sticky: null };

// What the overlay draws: the finished blocks' places and the sticky header. The running block
// has neither header nor divider, so its growth under a flood redraws nothing.
function viewKey(view: BlockView): string {
  const b = view.blocks.filter((x) => !x.running).map((x) => `${x.id}:${Math.round(x.top)}:${Math.round(x.bottom)}`);
  return `${view.sticky?.id ?? ""}:${view.sticky?.running ? 1 : 0}|${b.join(",")}`;
}

/** Branches of the directories in view, looked up again only when that set changes. */
function useBranches(cwds: string[]): Map<string, string | null> {
  const key = [...new Set(cwds.filter((c) => c !== ""))].sort().join("\n");
  const [branches, setBranches] = useState(() => new Map<string, string | null>());
  useEffect(() => {
    if (key === "") return;
    let live = true;
    const dirs = key.split("\n");
    void Promise.all(
      dirs.map((cwd) =>
        native
          .gitResolveRepo({ cwd })
          .then((repo) => repo?.branch ?? null)
          .catch(() => null),
      ),
    ).then((found) => {
      if (live) setBranches(new Map(dirs.map((d, i) => [d, found[i] ?? null])));
    });
    return () => {
      live = false;
    };
  }, [key]);
  return branches;
}

export function BlockOverlay({ leafId }: { leafId: LeafId }) {
  const view = useBlockValue(leafId, () => trackerOf(leafId)?.visibleBlocks() ?? EMPTY_VIEW, (a, b) => viewKey(a) === viewKey(b));
  const home = useHomeDir();
  const finished = view.blocks.filter((b) => !b.running);
  const branches = useBranches([...view.blocks, ...(view.sticky ? [view.sticky] : [])].map((b) => b.cwd));
  const metas = headerMetas(finished.map((b) => ({ cwd: b.cwd, branch: branches.get(b.cwd) ?? null })));
  return (
    <div className="pointer-events-none absolute inset-0 z-[2] overflow-hidden" data-testid="block-overlay">
      {finished.map((block, i) => (
        <div key={block.id}>
          <div
            data-block-divider={block.id}
            className="absolute inset-x-0 h-px"
            style={{ top: block.bottom, background: block.ok ? "color-mix(in srgb, var(--foreground) 8%, transparent)" : "color-mix(in srgb, var(--destructive) 50%, transparent)" }}
          />
          <div
            data-block-header={block.id}
            data-exit={block.exitCode ?? ""}
            className="absolute inset-x-0 flex items-center gap-2 px-2 text-[11px] text-muted-foreground"
            style={{ top: block.headerTop, height: HEADER_PX }}
          >
            <Meta block={block} cwd={metas[i]!.cwd} branch={metas[i]!.branch} home={home} />
            <Tools leafId={leafId} block={block} />
          </div>
        </div>
      ))}
      {view.sticky && (
        <div
          data-testid="block-sticky"
          className="absolute inset-x-0 top-0 flex items-center gap-2 border-b border-border bg-background/90 px-2 text-[11px]"
          style={{ height: HEADER_PX }}
        >
          <HugeiconsIcon icon={ComputerTerminal01Icon} size={12} strokeWidth={1.8} />
          <span className="truncate font-mono">{view.sticky.command || "command"}</span>
          {!view.sticky.running && <Tools leafId={leafId} block={view.sticky} />}
        </div>
      )}
    </div>
  );
}

function Meta({ block, cwd, branch, home }: { block: BlockBox; cwd: string | null; branch: string | null; home: string | null }) {
  const duration = block.finishedAt === null ? "" : formatDuration(block.finishedAt - block.startedAt);
  return (
    <span className="flex min-w-0 items-center gap-2 truncate">
      {cwd !== null && <span className="truncate">{withTilde(cwd, home)}</span>}
      {branch !== null && <span>{`git:(${branch})`}</span>}
      {duration !== "" && <span className="opacity-70">{duration}</span>}
    </span>
  );
}

function copyText(text: string, toastText: string): void {
  clipboardWrite(text);
  toast.success(toastText);
}

function focusBarAtPrompt(leafId: LeafId): void {
  const leaf = getLeaf(leafId);
  if (leaf?.block.mode === "prompt" && !isRawInput(leafId)) leaf.input.focus?.();
}

function Tools({ leafId, block }: { leafId: LeafId; block: BlockBox }) {
  const t = useT();
  const askAi = askAiOffer();
  const aiAvailable = askAi.useAvailable();
  const failed = !block.running && block.exitCode !== null && block.exitCode !== 0;
  const read = () => trackerOf(leafId)?.readBlock(block.id) ?? null;
  const ask = () => {
    const text = read();
    if (!text) return;
    let output = text.output.replace(/\s+$/, "");
    if (prefsStore.getState().aiTokenSaver) {
      const trimmed = trimOutputForAi(output);
      if (trimmed.savedTokens > 0) {
        output = trimmed.text;
        if (trimmed.category) void recordTokenSaverStat(trimmed.category, trimmed.savedTokens, trimmed.beforeTokens).catch(() => {});
      }
    }
    askAi.ask(askPrompt(t("terminal.block.askAiPrompt"), text.command, tailForAsk(output), text.exitCode));
  };
  const item =
    "flex cursor-default items-center rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground data-disabled:opacity-40";
  return (
    <span className="pointer-events-auto ml-auto flex shrink-0 items-center gap-1.5">
      {failed && aiAvailable && (
        <button
          type="button"
          title={t("terminal.block.askAiTitle")}
          onMouseDown={(e) => e.preventDefault()}
          onClick={ask}
          className="inline-flex items-center gap-1 rounded px-1.5 py-0.5 hover:bg-accent hover:text-accent-foreground"
        >
          <HugeiconsIcon icon={SparklesIcon} size={12} strokeWidth={1.8} />
          {t("terminal.block.askAi")}
        </button>
      )}
      {failed && (
        <span data-block-badge className="rounded bg-destructive/15 px-1.5 py-0.5 text-destructive">
          {t("terminal.block.exit", { code: block.exitCode! })}
        </span>
      )}
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            title={t("terminal.block.copyCommand")}
            data-block-copy={block.id}
            onMouseDown={(e) => e.preventDefault()}
            className="inline-flex size-5 items-center justify-center rounded hover:bg-accent hover:text-accent-foreground"
          >
            <HugeiconsIcon icon={Copy01Icon} size={12} strokeWidth={1.8} />
          </button>
        </DropdownMenuTrigger>
          <DropdownMenuContent
            look="plain"
            align="end"
            sideOffset={4}
            className="z-50 min-w-44 rounded-lg border border-border bg-popover p-1 text-xs text-popover-foreground shadow-lg"
            onCloseAutoFocus={(e) => {
              e.preventDefault();
              focusBarAtPrompt(leafId);
            }}
          >
            <DropdownMenuPlainItem className={item} disabled={block.command === ""} onSelect={() => copyText(block.command, t("terminal.block.copiedCommand"))}>
              {t("terminal.block.copyCommand")}
            </DropdownMenuPlainItem>
            <DropdownMenuPlainItem
              className={item}
              onSelect={() => {
                const output = read()?.output ?? "";
                if (output !== "") copyText(output, t("terminal.block.copiedOutput"));
              }}
            >
              {t("terminal.block.copyOutput")}
            </DropdownMenuPlainItem>
            <DropdownMenuPlainItem
              className={item}
              onSelect={() => copyText(`$ ${block.command}\n${read()?.output ?? ""}`, t("terminal.block.copiedBoth"))}
            >
              {t("terminal.block.copyBoth")}
            </DropdownMenuPlainItem>
          </DropdownMenuContent>
      </DropdownMenu>
    </span>
  );
}

// ---- the untouched-terminal hint -----------------------------------------------------------------------

function hintState(leafId: LeafId): HintState {
  const leaf = getLeaf(leafId);
  const tracker = trackerOf(leafId);
  if (!leaf || leaf.disposed || leaf.input.everSubmitted || tracker?.hasAnyBlock()) return "dead";
  if (!tracker || leaf.input.active || isRawInput(leafId)) return "hidden";
  const buffer = tracker.term.buffer.active;
  if (buffer.baseY > 0) return "dead";
  for (let y = 0; y < tracker.term.rows; y++) {
    if ((buffer.getLine(y)?.translateToString(true).trim() ?? "") !== "") return "dead";
  }
  return "visible";
}

export function BlockHint({ leafId }: { leafId: LeafId }) {
  const t = useT();
  const state = useBlockValue(leafId, () => hintState(leafId), (a, b) => a === b);
  const [gone, setGone] = useState(false);
  const toggleKey = useShortcutLabel("terminal.toggleInput");
  const aiKey = useShortcutLabel("ai.toggle");
  useEffect(() => {
    if (state !== "dead") return;
    const timer = setTimeout(() => setGone(true), HINT_GONE_MS);
    return () => clearTimeout(timer);
  }, [state]);
  const shown = useHintShown(state);
  if (gone) return null;
  const rows: Array<[string, string | null]> = [
    [t("terminal.watermark.history"), "↑"],
    [t("terminal.watermark.complete"), "Tab"],
    [t("terminal.watermark.switchInput"), toggleKey],
    [t("terminal.watermark.openAi"), aiKey],
  ];
  return (
    <div
      data-testid="block-hint"
      data-state={state}
      aria-hidden={!shown}
      className="tavro-block-hint pointer-events-none absolute inset-0 z-[1] flex items-center justify-center"
    >
      {/* Only the centred content fades: WebKit repaints the whole box of what changes, and a
          pane-sized box would be repainted on every frame of the fade, under the keys typed
          meanwhile. It fades in; it goes at once, so the first key typed into the bar is drawn
          on its own rather than under frames of a fading panel. */}
      <div
        className="tavro-block-hint-body flex flex-col items-center gap-4 text-xs text-muted-foreground"
        style={{
          opacity: shown ? 1 : 0,
          // Never "visible": that would show it through a hidden pane.
          visibility: shown ? undefined : "hidden",
          transform: shown ? "translateY(0)" : "translateY(8px)",
          transition: shown ? `opacity ${HINT_FADE_MS}ms ease, transform ${HINT_FADE_MS}ms ease` : "none",
        }}
      >
        <AppLogo className="tavro-block-hint-logo size-24 rounded-2xl" />
        <div className="tavro-block-hint-rows grid grid-cols-[auto_auto] gap-x-6 gap-y-1.5">
          {rows
            .filter(([, key]) => key !== null && key !== "")
            .map(([label, key]) => (
              <div key={label} className="contents">
                <span>{label}</span>
                <kbd className="justify-self-end rounded border border-border px-1.5 font-mono text-[11px]">{key}</kbd>
              </div>
            ))}
        </div>
      </div>
    </div>
  );
}

// ---- the input bar's place ----------------------------------------------------------------------------

interface BarPlace {
  mode: BlockMode;
  raw: boolean;
  region: PromptRegion | null;
}

function barPlace(leafId: LeafId): BarPlace {
  const leaf = getLeaf(leafId);
  const tracker = trackerOf(leafId);
  const mode = leaf?.block.mode ?? "prompt";
  return { mode, raw: isRawInput(leafId), region: mode === "prompt" ? (tracker?.promptRegion() ?? null) : null };
}

const px = (v: number | undefined) => Math.round(v ?? -1);
const samePlace = (a: BarPlace, b: BarPlace) =>
  a.mode === b.mode &&
  a.raw === b.raw &&
  px(a.region?.top) === px(b.region?.top) &&
  px(a.region?.bottom) === px(b.region?.bottom) &&
  px(a.region?.cursorTop) === px(b.region?.cursorTop) &&
  a.region?.belowOutput === b.region?.belowOutput;

/**
 * Where the bar stands in the blank rows around the prompt, never over output: ending with the
 * cursor's row when it fits above it, else from the highest blank row down (half a row below
 * output right above it, which did not end with a line break); without its row of chips when even
 * that does not fit.
 */
export function placeBar(region: PromptRegion, full: number, compact: number): { top: number; compact: boolean } {
  const cursorBottom = region.cursorTop + region.rowHeight;
  if (full <= cursorBottom - region.top) return { top: cursorBottom - full, compact: false };
  const from = region.top + (region.belowOutput ? Math.round(region.rowHeight / 2) : 0);
  if (full <= region.bottom - from) return { top: from, compact: false };
  if (compact <= cursorBottom - region.top) return { top: cursorBottom - compact, compact: true };
  return { top: region.top, compact: true };
}

export function BlockInputBar({ leafId, focused, themeKey }: { leafId: LeafId; focused: boolean; themeKey: string }) {
  const place = useBlockValue(leafId, () => barPlace(leafId), samePlace);
  const bar = useRef<HTMLDivElement>(null);
  // The bar's height with its chips and without them, as last measured.
  const [heights, setHeights] = useState({ full: 0, compact: 0 });
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const chips = el.querySelector<HTMLElement>("[data-tavro-prompt-chips]");
      const total = el.offsetHeight;
      // The chips row and the gap under it.
      const chipsRow = chips ? chips.offsetHeight + 4 : 0;
      setHeights((h) => {
        const next = chips ? { full: total, compact: total - chipsRow } : { full: Math.max(h.full, total), compact: total };
        return next.full === h.full && next.compact === h.compact ? h : next;
      });
    };
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    measure();
    return () => observer.disconnect();
  }, []);
  const submit = useCallback((text: string) => submitCommand(leafId, text), [leafId]);
  const interrupt = useCallback(() => interruptFromBar(leafId), [leafId]);
  const cwd = useCallback(() => leafCwd(leafId), [leafId]);
  const shown = place.mode === "prompt" && place.region !== null && !place.raw;
  const at = place.region ? placeBar(place.region, heights.full, heights.compact) : { top: 0, compact: false };
  return (
    <div
      ref={bar}
      data-testid="block-input-bar"
      data-state={shown ? "shown" : "hidden"}
      aria-hidden={!shown}
      className={cn("absolute inset-x-0 z-[3] px-2", shown ? "pointer-events-auto" : "pointer-events-none opacity-0")}
      style={{ top: at.top }}
    >
      {!place.raw && (
        <ShellInput
          leafId={leafId}
          mode={place.mode}
          focused={focused}
          themeKey={themeKey}
          submit={submit}
          interrupt={interrupt}
          cwd={cwd}
          compact={at.compact}
        />
      )}
    </div>
  );
}
