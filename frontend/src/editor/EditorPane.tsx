// One file in a CodeMirror editor: load, edit, save (with format on save), auto-save, reload
// when the file changes on disk, language and language server, and previews of files that are
// not text.
import { closeCompletion } from "@codemirror/autocomplete";
import { redo, undo } from "@codemirror/commands";
import { forEachDiagnostic } from "@codemirror/lint";
import { findNext, findPrevious, openSearchPanel, SearchQuery, setSearchQuery } from "@codemirror/search";
import { ChangeSet, EditorSelection, EditorState, Prec, type Text } from "@codemirror/state";
import { closeHoverTooltips, EditorView, keymap } from "@codemirror/view";
import { vim } from "@replit/codemirror-vim";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "../lib/toast";
import { useT } from "../i18n";
import { type FsReadFileResult, native } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { createCompletionPrefsSource, inlineCompletion } from "./ai-completion";
import { editorBaseExtensions, editorSlots } from "./base-extensions";
import { editorDiagnostics } from "./diagnostics-store";
import { type ExternalFormatter, runExternalFormatter } from "./formatters";
import { loadLanguage } from "./languages";
import { formatWithLanguageServer, notifyDocumentSaved, useLspExtension } from "./lsp/manager";
import { MarkdownViewToggle } from "./markdown/MarkdownViewToggle";
import { basicSetup, defineVimCommands, vimActions } from "./setup";
import { useEditorThemeExt } from "./use-editor-theme";
import { FilePreview } from "./FilePreview";

export interface EditorPaneHandle {
  setQuery: (text: string) => void;
  findNext: () => void;
  findPrevious: () => void;
  clearQuery: () => void;
  openSearch: () => void;
  focus: () => void;
  getSelection: () => string | null;
  getPath: () => string;
  /** False (and nothing changes) while the pane has unsaved changes. */
  reload: () => boolean;
  gotoLine: (line: number) => void;
  undo: () => void;
  redo: () => void;
  /** Saves as Mod-s does; false when the text could not be written (the pane says why). */
  save: () => Promise<boolean>;
}

type DocState =
  | { status: "loading" }
  | { status: "ready"; content: string; size: number }
  | { status: "binary"; size: number }
  | { status: "toolarge"; size: number; limit: number }
  | { status: "error"; message: string };

export interface EditorPaneProps {
  path: string;
  overrideLanguage: string | null;
  onDirtyChange: (dirty: boolean) => void;
  onClose: () => void;
  /** Closes the tab as its close button does (asking when unsaved); `onClose` when absent. */
  onQuit?: () => void;
  registerHandle: (handle: EditorPaneHandle | null) => void;
  /** Markdown files: switch this tab to the rendered view. */
  onSetMarkdownView?: (view: "raw" | "rendered") => void;
  /** Whether the pane is the one shown: becoming shown (or the window regaining focus) checks the disk. */
  active?: boolean;
}

export const MARKDOWN_PATH = /\.(md|markdown|mdx)$/i;

export function defaultLanguageId(path: string, override: string | null): string {
  if (override) return override;
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot >= 0 ? lower.slice(dot + 1) : lower;
}

const errorText = (err: unknown) => (typeof err === "string" ? err : err instanceof Error ? err.message : String(err));

/** fs_write_file's answer when the file no longer holds the text the pane last read or wrote. */
export const CHANGED_ON_DISK = "file changed on disk";

/** The edit that turns `from` into `to`, keeping their common prefix and suffix. */
export function minimalChange(from: string, to: string): { from: number; to: number; insert: string } | null {
  if (from === to) return null;
  let start = 0;
  const max = Math.min(from.length, to.length);
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

/**
 * What a pane does with the text it found on disk: nothing when it is the pane's own (what it last
 * saved, or a save still on its way), take it when no typed text would be lost, else ask.
 */
export function diskChangeAction(disk: string, saved: string, current: string, writing: readonly string[]): "none" | "take" | "ask" {
  if (disk === saved || writing.includes(disk)) return "none";
  return current === saved || current === disk ? "take" : "ask";
}

/**
 * The formatter's change to the text it formatted, carried over the edits typed since: null when
 * those edits touch what the formatter changed (the typed text wins, the formatting waits).
 */
export function formatterChange(formatted: Text, written: Text, typed: ChangeSet): ChangeSet | null {
  const change = minimalChange(written.toString(), formatted.toString());
  if (!change) return ChangeSet.empty(typed.newLength);
  if (typed.touchesRange(change.from, change.to)) return null;
  return ChangeSet.of(change, written.length).map(typed);
}

function lineSeparatorOf(text: string): string | undefined {
  const i = text.indexOf("\n");
  return i > 0 && text[i - 1] === "\r" ? "\r\n" : undefined;
}

export function EditorPane({ path, overrideLanguage, onDirtyChange, onClose, onQuit, registerHandle, onSetMarkdownView, active = true }: EditorPaneProps) {
  const t = useT();
  const [doc, setDoc] = useState<DocState>({ status: "loading" });
  const [dirty, setDirty] = useState(false);
  const [changedOnDisk, setChangedOnDiskState] = useState(false);
  // While the bar asks, auto-save waits: writing would answer for the user.
  const asking = useRef(false);
  const setChangedOnDisk = useCallback((value: boolean) => {
    asking.current = value;
    setChangedOnDiskState(value);
  }, []);
  const [languageId, setLanguageId] = useState(() => defaultLanguageId(path, overrideLanguage));
  const languageIdRef = useRef(languageId);
  languageIdRef.current = languageId;
  const completionPrefs = useRef<ReturnType<typeof createCompletionPrefsSource> | null>(null);
  const hostRef = useRef<HTMLDivElement | null>(null);
  const viewRef = useRef<EditorView | null>(null);
  const slots = useRef(editorSlots()).current;
  const saved = useRef("");
  const pathRef = useRef(path);
  const autoSaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pendingLine = useRef<number | null>(null);
  const lspActive = useRef(false);
  // Texts of writes still on their way to the disk.
  const writing = useRef<string[]>([]);
  // Writes go one after the other, each expecting on disk what the one before it left there.
  const writeChain = useRef<Promise<unknown>>(Promise.resolve());
  // The user chose to keep their text over a file that is gone or not text: the next write
  // replaces whatever is there.
  const overwrite = useRef(false);
  // Edits typed since a save began, for laying its formatter's result over them.
  const trackers = useRef(new Set<{ changes: ChangeSet }>());
  // While a format on save runs, the disk is its business: looks at the disk wait for its end.
  const held = useRef(0);
  const syncWanted = useRef(false);
  const syncRef = useRef<(mode: "check" | "force") => void>(() => {});
  const warnedNoLsp = useRef(false);
  const onDirtyRef = useRef(onDirtyChange);
  onDirtyRef.current = onDirtyChange;
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const onQuitRef = useRef(onQuit);
  onQuitRef.current = onQuit;

  const vimMode = prefsStore((s) => s.vimMode);
  const wordWrap = prefsStore((s) => s.editorWordWrap);
  const theme = useEditorThemeExt();
  const ready = doc.status === "ready";
  const lspExtension = useLspExtension(path, languageId, ready);

  const current = () => viewRef.current?.state.sliceDoc() ?? saved.current;

  const setDirtyFlag = useCallback((value: boolean) => {
    setDirty((was) => {
      if (was !== value) onDirtyRef.current(value);
      return value;
    });
  }, []);

  const cancelAutoSave = () => {
    if (autoSaveTimer.current) clearTimeout(autoSaveTimer.current);
    autoSaveTimer.current = null;
  };

  /**
   * Writes the current text; true when it reached the disk (or nothing needed writing), false
   * when another writer changed the file since the pane read or wrote it: nothing is written
   * and the bar asks. Other failures reject. `replace`: the user chose their text over whatever
   * the disk holds now (a file deleted meanwhile is written anew).
   */
  const write = useCallback((replace = false): Promise<boolean> => {
    const run = async (): Promise<boolean> => {
      const text = current();
      const anyway = replace || overwrite.current;
      if (text === saved.current && !anyway) return true;
      const target = pathRef.current;
      // The disk must still hold what the pane last read or wrote, checked as the file is
      // replaced: a change the watcher has not reported yet is never written over.
      const expected = anyway ? undefined : saved.current;
      // Until the answer comes, the disk may already hold this text: it is ours, not a change.
      writing.current.push(text);
      try {
        // The write announcement carries the source "editor".
        await native.fsWriteFile({ path: target, content: text, source: "editor", expected });
      } catch (err) {
        if (!errorText(err).includes(CHANGED_ON_DISK)) throw err;
        if (pathRef.current === target) setChangedOnDisk(true);
        return pathRef.current !== target;
      } finally {
        writing.current.splice(writing.current.indexOf(text), 1);
      }
      if (pathRef.current !== target) return true;
      overwrite.current = false;
      saved.current = text;
      setDirtyFlag(current() !== text);
      notifyDocumentSaved(target);
      return true;
    };
    const next = writeChain.current.then(run, run);
    writeChain.current = next.catch(() => {});
    return next;
  }, [setDirtyFlag, setChangedOnDisk]);

  const scheduleAutoSave = useCallback(() => {
    cancelAutoSave();
    const prefs = prefsStore.getState();
    if (!prefs.editorAutoSave || (current() === saved.current && !overwrite.current)) return;
    autoSaveTimer.current = setTimeout(() => {
      autoSaveTimer.current = null;
      // A format on save in progress saves again when it ends; the bar's answer saves or reloads.
      if (held.current > 0 || asking.current) return;
      // A file changed by another writer is not written: the bar asks instead.
      write().catch((err: unknown) => console.error("[autosave]", errorText(err)));
    }, prefs.editorAutoSaveDelay);
  }, [write]);

  const save = useCallback(async (replace = false): Promise<boolean> => {
    cancelAutoSave();
    return write(replace);
  }, [write]);

  const markSaved = (text: string) => {
    saved.current = text;
    setDirtyFlag(current() !== text);
  };

  /** Ends a hold on looks at the disk; the last one saves as usual and takes the look it held back. */
  const releaseHold = useCallback(() => {
    held.current--;
    if (held.current > 0) return;
    scheduleAutoSave();
    if (syncWanted.current) {
      syncWanted.current = false;
      syncRef.current("check");
    }
  }, [scheduleAutoSave]);

  /**
   * Mod-s and ":w": format first or after, then write; a failed write says why and stays dirty.
   * While the bar asks, the user's save is their answer: their text replaces the disk's.
   */
  const explicitSave = useCallback(async (): Promise<boolean> => {
    const view = viewRef.current;
    const prefs = prefsStore.getState();
    const replace = asking.current;
    if (prefs.editorFormatOnSave && prefs.editorFormatter === "lsp" && view) {
      if (lspActive.current) await formatWithLanguageServer(view).catch(() => {});
      else if (!warnedNoLsp.current) {
        warnedNoLsp.current = true;
        toast.warning("Format on save skipped", {
          description: "No active language server for this file. Enable one in the statusbar, or pick Biome/Prettier in Settings.",
        });
      }
    }
    const formatter = prefs.editorFormatOnSave ? prefs.editorFormatter : "lsp";
    const external = formatter === "biome" || formatter === "prettier";
    // The text this save writes, and every edit typed from here on: the formatter's result is
    // laid over those edits, never in place of them.
    const written = viewRef.current?.state.doc ?? null;
    const typed = written && external ? { changes: ChangeSet.empty(written.length) } : null;
    if (typed) {
      trackers.current.add(typed);
      held.current++;
    }
    try {
      try {
        // Another writer's change since the pane read the file: the bar asks instead.
        if (!(await save(replace))) return false;
      } catch (err) {
        toast.error("Couldn't save the file", { description: errorText(err) });
        return false;
      }
      // The disk holds the pane's text now: nothing is left to ask about.
      setChangedOnDisk(false);
      if (!external || !typed || !written) return true;
      const target = pathRef.current;
      const failure = await runExternalFormatter(formatter as ExternalFormatter, target);
      if (failure !== null) {
        toast.error(`${formatter} format failed`, { description: failure });
        return true;
      }
      const file = await native.fsReadFile({ path: target }).catch(() => null);
      if (!file || file.kind !== "text" || pathRef.current !== target) return true;
      const view2 = viewRef.current;
      if (!view2) return true;
      const change = formatterChange(view2.state.toText(file.content), written, typed.changes);
      saved.current = file.content;
      if (change && !change.empty) view2.dispatch({ changes: change, userEvent: "input.format" });
      markSaved(file.content);
      return true;
    } finally {
      if (typed) {
        trackers.current.delete(typed);
        releaseHold();
      }
    }
  }, [save, scheduleAutoSave, setChangedOnDisk, releaseHold]);

  const explicitSaveRef = useRef(explicitSave);
  explicitSaveRef.current = explicitSave;

  const applyLoaded = useCallback(
    (result: FsReadFileResult) => {
      if (result.kind === "text") {
        overwrite.current = false;
        saved.current = result.content;
        const view = viewRef.current;
        if (view && view.state.sliceDoc() !== result.content) {
          const head = Math.min(view.state.selection.main.head, result.content.length);
          view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: result.content }, selection: EditorSelection.cursor(head) });
        }
        setDirtyFlag(false);
        setDoc({ status: "ready", content: result.content, size: result.size });
      } else if (result.kind === "binary") setDoc({ status: "binary", size: result.size });
      else setDoc({ status: "toolarge", size: result.size, limit: result.limit });
    },
    [setDirtyFlag],
  );

  // Loading.
  useEffect(() => {
    pathRef.current = path;
    cancelAutoSave();
    overwrite.current = false;
    setDoc({ status: "loading" });
    setChangedOnDisk(false);
    setDirtyFlag(false);
    let live = true;
    native
      .fsReadFile({ path })
      .then((r) => live && applyLoaded(r))
      .catch((err: unknown) => {
        if (!live) return;
        console.error("[EditorPane] Failed to open file:", errorText(err));
        setDoc({ status: "error", message: errorText(err) });
      });
    return () => {
      live = false;
    };
  }, [path, applyLoaded, setDirtyFlag]);

  const readyContent = doc.status === "ready" ? doc.content : null;
  const hasView = readyContent !== null;

  // The view: made once the text is there, kept across reloads.
  useEffect(() => {
    if (!hasView || !hostRef.current || viewRef.current) return;
    defineVimCommands();
    const content = saved.current;
    const separator = lineSeparatorOf(content);
    completionPrefs.current ??= createCompletionPrefsSource();
    const completion = completionPrefs.current;
    const state = EditorState.create({
      doc: content,
      extensions: [
        slots.vim.of(prefsStore.getState().vimMode ? Prec.highest(vim()) : []),
        slots.wrap.of(prefsStore.getState().editorWordWrap ? EditorView.lineWrapping : []),
        vimActions.of({
          save: () => explicitSaveRef.current(),
          close: () => onCloseRef.current(),
          quit: () => (onQuitRef.current ?? onCloseRef.current)(),
        }),
        basicSetup,
        ...editorBaseExtensions,
        slots.theme.of(theme),
        slots.language.of([]),
        slots.lsp.of([]),
        ...(separator ? [EditorState.lineSeparator.of(separator)] : []),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) {
            for (const t of trackers.current) t.changes = t.changes.compose(update.changes);
            setDirtyFlag(update.state.sliceDoc() !== saved.current);
            scheduleAutoSave();
          }
          if (update.docChanged || update.transactions.some((tr) => tr.effects.length > 0)) {
            let errors = 0;
            let warnings = 0;
            forEachDiagnostic(update.state, (d) => {
              if (d.severity === "error") errors++;
              else if (d.severity === "warning") warnings++;
            });
            editorDiagnostics.getState().report(pathRef.current, { errors, warnings });
          }
        }),
        inlineCompletion({ getPrefs: completion.getPrefs, getPath: () => pathRef.current, getLanguage: () => languageIdRef.current }),
        Prec.high(
          keymap.of([
            {
              key: "Mod-s",
              preventDefault: true,
              run: () => {
                void explicitSaveRef.current();
                return true;
              },
            },
          ]),
        ),
        EditorView.contentAttributes.of({ "aria-label": pathRef.current }),
      ],
    });
    const view = new EditorView({ state, parent: hostRef.current });
    viewRef.current = view;
    if (pendingLine.current !== null) {
      const line = pendingLine.current;
      pendingLine.current = null;
      gotoLineIn(view, line);
    }
  }, [hasView]);

  useEffect(
    () => () => {
      cancelAutoSave();
      viewRef.current?.destroy();
      viewRef.current = null;
      completionPrefs.current?.dispose();
      completionPrefs.current = null;
      editorDiagnostics.getState().report(pathRef.current, null);
    },
    [],
  );

  // Slots that follow preferences.
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.vim.reconfigure(vimMode ? Prec.highest(vim()) : []) });
  }, [vimMode, hasView, slots]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.wrap.reconfigure(wordWrap ? EditorView.lineWrapping : []) });
  }, [wordWrap, hasView, slots]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.theme.reconfigure(theme) });
  }, [theme, hasView, slots]);

  // Language.
  useEffect(() => {
    setLanguageId(defaultLanguageId(path, overrideLanguage));
    if (!ready) return;
    let live = true;
    void loadLanguage(overrideLanguage ? `dummy.${overrideLanguage}` : path).then((lang) => {
      if (!live) return;
      viewRef.current?.dispatch({ effects: slots.language.reconfigure(lang ? lang.ext : []) });
      setLanguageId(lang ? lang.id : defaultLanguageId(path, overrideLanguage));
    });
    return () => {
      live = false;
    };
  }, [path, overrideLanguage, ready, slots]);

  // Language server.
  useEffect(() => {
    lspActive.current = lspExtension !== null;
    viewRef.current?.dispatch({ effects: slots.lsp.reconfigure(lspExtension ?? []) });
  }, [lspExtension, hasView, slots]);

  /**
   * Brings the pane in step with the disk. "force" (the user chose Reload) takes whatever is
   * there; "check" takes it only when no typed text would be lost and asks otherwise. What the
   * pane itself saved is no change at all.
   */
  const syncWithDisk = useCallback(
    (mode: "check" | "force") => {
      if (mode === "check" && held.current > 0) {
        syncWanted.current = true;
        return;
      }
      if (mode === "force") setChangedOnDisk(false);
      const target = pathRef.current;
      native.fsReadFile({ path: target }).then(
        (r) => {
          if (pathRef.current !== target) return;
          if (mode === "force") return applyLoaded(r);
          if (held.current > 0) {
            syncWanted.current = true;
            return;
          }
          const clean = current() === saved.current;
          const action = r.kind === "text" ? diskChangeAction(r.content, saved.current, current(), writing.current) : clean ? "take" : "ask";
          if (action === "take") applyLoaded(r);
          else if (action === "ask") setChangedOnDisk(true);
        },
        (err: unknown) => {
          // A file gone from disk leaves typed text where it is.
          if (pathRef.current !== target || (mode === "check" && current() !== saved.current)) return;
          setDoc({ status: "error", message: errorText(err) });
        },
      );
    },
    [applyLoaded],
  );
  syncRef.current = syncWithDisk;

  /**
   * "Keep my changes": the text on disk now becomes what the pane's next save replaces, so that
   * save goes through (and a change after this one asks again); the typed text stays unsaved.
   */
  const keepMine = useCallback(() => {
    setChangedOnDisk(false);
    const target = pathRef.current;
    // Until the disk's text is known, a watcher's report of that same change would ask again.
    held.current++;
    const rebase = (disk: string | null) => {
      if (pathRef.current === target) {
        if (disk === null) overwrite.current = true;
        else saved.current = disk;
        setDirtyFlag(current() !== saved.current || overwrite.current);
      }
      releaseHold();
    };
    native.fsReadFile({ path: target }).then(
      (r) => rebase(r.kind === "text" ? r.content : null),
      () => rebase(null),
    );
  }, [setChangedOnDisk, setDirtyFlag, releaseHold]);

  // Tooltips live in the page body, not in the pane: a pane that is hidden (another tab came to
  // the front, F12 opened another file) takes its hover and completion popups away with it.
  useEffect(() => {
    const view = viewRef.current;
    if (active || !view) return;
    view.dispatch({ effects: closeHoverTooltips });
    closeCompletion(view);
  }, [active]);

  // The shown editor takes the keyboard when nothing has it (a restored layout's editor at start,
  // where keys typed before it existed wait for it); a focused field or button keeps it.
  useEffect(() => {
    const view = viewRef.current;
    if (!active || !view || !ready) return;
    const el = document.activeElement;
    if (el === null || el === document.body || el === document.documentElement) view.focus();
  }, [active, hasView, ready]);

  // A change on disk that no watcher reported is noticed when the pane is shown again or the
  // window regains focus.
  useEffect(() => {
    if (!active) return;
    const check = () => viewRef.current && syncWithDisk("check");
    check();
    window.addEventListener("focus", check);
    return () => window.removeEventListener("focus", check);
  }, [active, syncWithDisk]);

  // The handle for the window.
  useEffect(() => {
    const handle: EditorPaneHandle = {
      setQuery: (text) => {
        const view = viewRef.current;
        if (!view) return;
        view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: text, caseSensitive: false })) });
        if (text) findNext(view);
      },
      findNext: () => void (viewRef.current && findNext(viewRef.current)),
      findPrevious: () => void (viewRef.current && findPrevious(viewRef.current)),
      clearQuery: () => viewRef.current?.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: "" })) }),
      openSearch: () => void (viewRef.current && openSearchPanel(viewRef.current)),
      focus: () => viewRef.current?.focus(),
      getSelection: () => {
        const view = viewRef.current;
        if (!view) return null;
        const { from, to } = view.state.selection.main;
        return from === to ? null : view.state.sliceDoc(from, to);
      },
      getPath: () => pathRef.current,
      reload: () => {
        // Unsaved work is never replaced behind the user's back: a real change asks.
        const clean = current() === saved.current;
        syncWithDisk("check");
        return clean;
      },
      gotoLine: (line) => {
        const view = viewRef.current;
        if (view) gotoLineIn(view, line);
        else pendingLine.current = line;
      },
      undo: () => void (viewRef.current && undo(viewRef.current)),
      redo: () => void (viewRef.current && redo(viewRef.current)),
      save: () => explicitSaveRef.current(),
    };
    registerHandle(handle);
    return () => registerHandle(null);
  }, [registerHandle, syncWithDisk]);

  const isMarkdown = MARKDOWN_PATH.test(path);

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-editor-pane={path} data-dirty={dirty ? "true" : "false"} data-state={doc.status}>
      {changedOnDisk && (
        <div role="alert" data-testid="changed-on-disk" className="flex items-center gap-2 border-b border-border bg-muted px-3 py-1.5 text-xs">
          <span className="flex-1">{t("editor.changedOnDisk.message")}</span>
          <button type="button" className="rounded px-2 py-0.5 hover:bg-accent" onClick={() => syncWithDisk("force")}>
            {t("editor.changedOnDisk.reload")}
          </button>
          <button
            type="button"
            className="rounded px-2 py-0.5 hover:bg-accent"
            onClick={keepMine}
          >
            {t("editor.changedOnDisk.keep")}
          </button>
        </div>
      )}
      {isMarkdown && ready && onSetMarkdownView && (
        <MarkdownViewToggle mode="raw" onChange={(v) => v === "rendered" && onSetMarkdownView("rendered")} renderedDisabled={dirty} />
      )}
      {doc.status === "loading" && <div className="p-4 text-sm text-muted-foreground">{t("editor.loading")}</div>}
      {doc.status === "error" && <div className="p-4 text-sm text-muted-foreground">{t("editor.openError")}</div>}
      {(doc.status === "binary" || doc.status === "toolarge") && <FilePreview path={path} state={doc} />}
      <div ref={hostRef} className="min-h-0 flex-1 overflow-hidden [&_.cm-editor]:h-full" hidden={!hasView || doc.status !== "ready"} />
    </div>
  );
}

/** A line number clamped to 1..lines. */
export function clampLine(line: number, lines: number): number {
  return Math.min(Math.max(1, Math.floor(line) || 1), lines);
}

function gotoLineIn(view: EditorView, line: number): void {
  const n = clampLine(line, view.state.doc.lines);
  const at = view.state.doc.line(n).from;
  view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: "center" }) });
  view.focus();
}
