// The command palette: a modal list of the window's commands ranked by the palette itself (cmdk
// draws and moves the highlight, its filtering is off), a themes page with live preview, and the
// searches the window offers after "#" and ">".
import { ArrowLeft01Icon, File01Icon, HelpCircleIcon, PaintBoardIcon, SparklesIcon, Tick02Icon, Time04Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { Command } from "cmdk";
import * as Dialog from "radix-ui/dialog";
import { type ReactNode, useEffect, useMemo, useRef, useState } from "react";
import { actionRegistry, shownBindingLabel, useActionsVersion, useShortcutOverrides } from "../../actions";
import { type AnyKey, useT } from "../../i18n";
import { isMac } from "../../lib/platform";
import { cn } from "../../lib/utils";
import { listAllThemes, useTheme } from "../../theme";
import { Kbd, returnFocusOnClose, Spinner } from "../../ui";
import { useHandleVersion } from "../frame/find-target";
import { useWorkbenchTabs } from "../model/store";
import { buildEntries } from "./entries";
import { helpEntries, type PaletteEntry, type PaletteMode, parseInput, rankCommands, rankThemes } from "./model";
import { readMru, recordUse } from "./mru";
import { closePalette, usePalette } from "./palette-store";
import { type ContentHit, SearchRunner, type SearchSource, type SearchState } from "./search";

export const PALETTE_INPUT_ID = "tavro-command-palette-input";
const PREVIEW_DELAY_MS = 140;
const BACK_VALUE = "__back";

type Page = "commands" | "themes";

export function CommandPalette() {
  const open = usePalette((s) => s.open);
  const session = usePalette((s) => s.session);
  const mode = usePalette((s) => s.mode);
  const t = useT();

  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && closePalette()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        {open && <PaletteBody key={session} initialMode={mode} title={t("commandPalette.title")} />}
      </Dialog.Portal>
    </Dialog.Root>
  );
}

// A chosen entry decides where typing goes (it may open an editor a moment later), so only a
// palette closed without a choice hands focus back to the window's work.
let chose = false;
function closeAndRun(run: () => void): void {
  chose = true;
  closePalette();
  setTimeout(run, 0);
}

function PaletteBody({ initialMode, title }: { initialMode: "commands" | "content"; title: string }) {
  useEffect(() => {
    chose = false;
  }, []);
  const t = useT();
  // What the entries' disabled reasons read: the tabs, the active tab and the find targets.
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const handles = useHandleVersion();
  const theme = useTheme();
  const overrides = useShortcutOverrides();
  const actionsVersion = useActionsVersion();
  const contentSource = usePalette((s) => s.content) as SearchSource<ContentHit> | null;
  const historySource = usePalette((s) => s.history) as SearchSource<string> | null;
  const ask = usePalette((s) => s.ask);
  const [page, setPage] = useState<Page>("commands");
  const [input, setInput] = useState(initialMode === "content" && contentSource ? "#" : "");
  const [highlight, setHighlight] = useState("");
  // Read once per opening.
  const [mru] = useState(readMru);
  const inputRef = useRef<HTMLInputElement>(null);

  const available = useMemo(() => {
    const modes = new Set<PaletteMode>(["commands", "help"]);
    if (contentSource) modes.add("content");
    if (historySource) modes.add("history");
    return modes;
  }, [contentSource, historySource]);
  const { mode, term } = page === "themes" ? { mode: "commands" as const, term: input.trim() } : parseInput(input, available);

  // The caret goes after what the palette typed itself ("#"), so typing adds to it.
  const focusInput = () => {
    const el = inputRef.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  };
  useEffect(() => {
    const timer = setTimeout(focusInput, 0);
    return () => clearTimeout(timer);
  }, []);

  // Leaving the palette, by any means, ends a theme preview.
  const previewRef = useRef(theme.previewThemeId);
  previewRef.current = theme.previewThemeId;
  useEffect(() => () => previewRef.current(null), []);

  const ownEntries = useMemo<PaletteEntry[]>(() => {
    const own: PaletteEntry[] = [
      {
        id: "theme.pick",
        title: t("commandPalette.cmd.theme_pick"),
        group: "General",
        keywords: ["theme", "appearance", "color", "dark", "light"],
        icon: PaintBoardIcon,
        run: () => {},
        stay: { page: "themes" },
      },
    ];
    if (contentSource) {
      own.push({
        id: "search.content",
        title: t("commandPalette.cmd.search_content"),
        group: "Search",
        keywords: ["grep", "ripgrep", "text", "contents", "search in files"],
        icon: File01Icon,
        trailing: "#",
        run: () => {},
        stay: { input: "#" },
      });
    }
    if (historySource) {
      own.push({
        id: "history.open",
        title: t("commandPalette.cmd.history_open"),
        group: "Search",
        keywords: ["history", "shell", "rerun", "previous commands"],
        icon: Time04Icon,
        trailing: ">",
        run: () => {},
        stay: { input: ">" },
      });
    }
    return own;
  }, [t, contentSource, historySource]);

  const entries = useMemo(
    () =>
      buildEntries(actionRegistry.list(), ownEntries, {
        text: (v) => (typeof v === "string" ? t(v) : v.text),
        shortcut: (id) => shownBindingLabel(id, overrides, isMac),
      }),
    // The registry and the window's state are read as they are now; these values re-run it.
    [actionsVersion, tabs, activeId, handles, ownEntries, overrides, t],
  );

  const choose = (entry: PaletteEntry) => {
    if (entry.disabledReason) return;
    if (entry.stay && "page" in entry.stay) {
      setPage("themes");
      setInput("");
      setHighlight("");
      return;
    }
    if (entry.stay && "input" in entry.stay) {
      setInput(entry.stay.input);
      return;
    }
    recordUse(entry.id);
    closeAndRun(entry.run);
  };

  const backToCommands = () => {
    theme.previewThemeId(null);
    setPage("commands");
    setInput("");
    setHighlight("");
  };

  const placeholder =
    page === "themes"
      ? t("commandPalette.phThemes")
      : mode === "content"
        ? t("commandPalette.phContent")
        : mode === "history"
          ? t("commandPalette.phHistory")
          : contentSource && historySource
            ? t("commandPalette.phDefault")
            : t("commandPalette.phCommands");

  return (
    <Dialog.Content
      data-testid="command-palette"
      onCloseAutoFocus={(event) => {
        if (chose) event.preventDefault();
        else returnFocusOnClose(event);
        chose = false;
      }}
      aria-describedby={undefined}
      // The dialog's own first focus selects the input's text, which the first key would replace.
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        focusInput();
      }}
      onEscapeKeyDown={(e) => {
        if (page === "themes") {
          e.preventDefault();
          backToCommands();
        }
      }}
      className={cn(
        // Above its overlay whatever order the two reach the document in: the overlay may land
        // after the panel, and then dims it like a disabled one.
        "tavro-pill-in fixed top-[12vh] left-1/2 z-[51] w-[min(680px,calc(100vw-32px))] -translate-x-1/2",
        "overflow-hidden rounded-xl border border-border bg-popover text-popover-foreground shadow-2xl outline-none",
      )}
    >
      <Dialog.Title className="sr-only">{title}</Dialog.Title>
      <Dialog.Description className="sr-only">{t("commandPalette.description")}</Dialog.Description>
      <Command shouldFilter={false} loop vimBindings={false} value={highlight} onValueChange={setHighlight} label={title}>
        <div className="flex items-center gap-2 border-b border-border px-3">
          {page === "themes" && <HugeiconsIcon icon={PaintBoardIcon} size={15} className="shrink-0 text-muted-foreground" />}
          <Command.Input
            ref={inputRef}
            id={PALETTE_INPUT_ID}
            value={input}
            onValueChange={setInput}
            placeholder={placeholder}
            onKeyDown={(e) => {
              if (page === "themes" && e.key === "Backspace" && input === "") {
                e.preventDefault();
                backToCommands();
              }
            }}
            className="h-11 min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
          />
        </div>
        <Command.List className="max-h-[420px] overflow-y-auto p-1">
          {page === "themes" ? (
            <ThemesPage term={term} highlight={highlight} onBack={backToCommands} />
          ) : mode === "help" ? (
            <Command.Group heading={t("commandPalette.headingSearchModes")} className={GROUP}>
              {helpEntries(available).map(({ mode: m, sigil }) => (
                <Row key={m} value={`help:${m}`} onSelect={() => setInput(sigil)} icon={m === "history" ? Time04Icon : File01Icon}>
                  <Sigil>{sigil}</Sigil>
                  <span className="truncate">{t(`commandPalette.hint.${m}`)}</span>
                </Row>
              ))}
            </Command.Group>
          ) : mode === "content" && contentSource ? (
            <SearchResults source={contentSource} term={term} render={renderContentHit} />
          ) : mode === "history" && historySource ? (
            <SearchResults source={historySource} term={term} render={(cmd) => <span className="truncate font-mono text-xs">{cmd}</span>} />
          ) : (
            <CommandsList entries={entries} term={term} mru={mru} onChoose={choose} ask={ask} />
          )}
        </Command.List>
      </Command>
    </Dialog.Content>
  );
}

const GROUP =
  "[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-2xs [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:text-muted-foreground";

function Row({
  value,
  onSelect,
  icon,
  disabled,
  right,
  children,
  testId,
}: {
  value: string;
  onSelect: () => void;
  icon?: IconSvgElement | undefined;
  disabled?: boolean;
  right?: ReactNode;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <Command.Item
      value={value}
      disabled={disabled}
      onSelect={onSelect}
      data-testid={testId}
      className={cn(
        "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm select-none",
        "data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground data-[disabled=true]:opacity-50",
      )}
    >
      <span className="flex size-4 shrink-0 items-center justify-center text-muted-foreground">
        {icon && <HugeiconsIcon icon={icon} size={15} />}
      </span>
      <span className="flex min-w-0 flex-1 items-center gap-2">{children}</span>
      {right}
    </Command.Item>
  );
}

function Sigil({ children }: { children: ReactNode }) {
  return <Kbd className="font-mono">{children}</Kbd>;
}

function Message({ children, tone }: { children: ReactNode; tone?: "error" }) {
  return (
    <div className={cn("flex items-center gap-2 px-3 py-6 text-sm text-muted-foreground", tone === "error" && "text-destructive")}>{children}</div>
  );
}

function CommandsList({
  entries,
  term,
  mru,
  onChoose,
  ask,
}: {
  entries: PaletteEntry[];
  term: string;
  mru: Readonly<Record<string, number>>;
  onChoose: (e: PaletteEntry) => void;
  ask: ((text: string) => void) | null;
}) {
  const t = useT();
  const groups = rankCommands(entries, term, mru);
  const asking = ask !== null && term !== "";
  return (
    <>
      {groups.length === 0 && !asking && (
        <Message>
          <HugeiconsIcon icon={HelpCircleIcon} size={16} />
          {t("commandPalette.noResults")}
        </Message>
      )}
      {groups.map(({ group, entries: own }) => (
        <Command.Group key={group} heading={t(`commandPalette.group.${group}`)} className={GROUP}>
          {own.map((e) => (
            <Row
              key={e.id}
              value={e.id}
              testId={`palette-entry-${e.id}`}
              disabled={!!e.disabledReason}
              onSelect={() => onChoose(e)}
              icon={e.icon}
              right={
                e.disabledReason ? (
                  <span className="shrink-0 text-xs text-muted-foreground">{e.disabledReason}</span>
                ) : e.trailing ? (
                  <Sigil>{e.trailing}</Sigil>
                ) : e.shortcut ? (
                  <Kbd className="shrink-0">{e.shortcut}</Kbd>
                ) : null
              }
            >
              <span className="truncate">{e.title}</span>
            </Row>
          ))}
        </Command.Group>
      ))}
      {asking && (
        <Command.Group heading={t("commandPalette.headingAskTavro")} className={GROUP}>
          <Row
            value="__ask"
            icon={SparklesIcon}
            onSelect={() => {
              closeAndRun(() => ask(term));
            }}
          >
            <span className="truncate">{`Ask Tavro: "${term}"`}</span>
          </Row>
        </Command.Group>
      )}
    </>
  );
}

function ThemesPage({ term, highlight, onBack }: { term: string; highlight: string; onBack: () => void }) {
  const t = useT();
  const theme = useTheme();
  const themes = rankThemes(listAllThemes(theme.customThemes), term);

  // The highlighted theme paints 140 ms after the highlight settles; "Back" paints nothing.
  const preview = theme.previewThemeId;
  useEffect(() => {
    if (highlight === "" || highlight === BACK_VALUE) return;
    const id = highlight.replace(/^theme:/, "");
    const timer = setTimeout(() => preview(id), PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [highlight, preview]);

  return (
    <>
      <Row value={BACK_VALUE} onSelect={onBack} icon={ArrowLeft01Icon}>
        <span>{t("commandPalette.back")}</span>
      </Row>
      <Command.Group heading={t("commandPalette.headingThemes")} className={GROUP}>
        {themes.length === 0 && <Message>{t("commandPalette.noThemes")}</Message>}
        {themes.map((th) => (
          <Row
            key={th.id}
            value={`theme:${th.id}`}
            testId={`palette-theme-${th.id}`}
            onSelect={() => {
              theme.setThemeId(th.id);
              closePalette();
            }}
            icon={th.id === theme.themeId ? Tick02Icon : undefined}
          >
            <span className="truncate">{th.name}</span>
          </Row>
        ))}
      </Command.Group>
    </>
  );
}

function renderContentHit(hit: ContentHit): ReactNode {
  return (
    <>
      <span className="min-w-0 flex-1 truncate font-mono text-xs">{hit.text.trim()}</span>
      <span className="shrink-0 truncate text-xs text-muted-foreground">{`${hit.rel}:${hit.line}`}</span>
    </>
  );
}

function SearchResults<Hit>({ source, term, render }: { source: SearchSource<Hit>; term: string; render: (hit: Hit) => ReactNode }) {
  const t = useT();
  const [state, setState] = useState<SearchState<Hit>>({ status: "idle" });
  const runner = useMemo(() => new SearchRunner(source, setState), [source]);
  useEffect(() => () => runner.dispose(), [runner]);
  useEffect(() => runner.update(term), [runner, term]);

  const text = (key: AnyKey) => <Message>{t(key)}</Message>;
  switch (state.status) {
    case "idle":
      return null;
    case "blocked":
      return text(state.text);
    case "short":
      return text("commandPalette.minChars");
    case "loading":
      return (
        <Message>
          <Spinner className="size-3.5" label={t("commandPalette.searching")} />
          {t("commandPalette.searching")}
        </Message>
      );
    case "error":
      return (
        <>
          <Message tone="error">{t("commandPalette.searchFailed")}</Message>
          <Row value="__retry" onSelect={() => runner.retry()}>
            {t("commandPalette.retry")}
          </Row>
        </>
      );
    case "done":
      if (state.hits.length === 0) return text(source.emptyText);
      return (
        <Command.Group heading={t(source.heading)} className={GROUP}>
          {state.hits.map((hit) => (
            <Row
              key={source.key(hit)}
              value={`hit:${source.key(hit)}`}
              icon={source.mode === "content" ? File01Icon : Time04Icon}
              onSelect={() => {
                closeAndRun(() => source.choose(hit));
              }}
            >
              {render(hit)}
            </Row>
          ))}
        </Command.Group>
      );
  }
}
