// The operations of the workbench tab list as pure functions: each takes the current state and
// answers the next one (the same object when nothing changed) with the operation's result.
import type { CommitFileRef } from "../../lib/git-types";
import { asLeafId, type LeafId } from "../../panes/leaf-id";
import { fileName, previewTitle, terminalTitleFor } from "./labels";
import {
  firstLeaf,
  findLeaf,
  hasLeaf,
  leafAfterClose,
  leafCount,
  leafIds,
  mapLeaves,
  moveLeaf,
  nextLeaf,
  removeLeaf,
  splitLeaf,
  swapLeaves,
} from "../../panes/pane-tree";
import {
  DEFAULT_SPACE_ID,
  MAX_PANES,
  isBarTab,
  isFileTab,
  type AiDiffSpec,
  type AiDiffStatus,
  type AiDiffTab,
  type EditorTab,
  type FileTab,
  type GitCommitFileTab,
  type GitDiffTab,
  type GitHistoryTab,
  type MarkdownTab,
  type PaneDir,
  type PaneZone,
  type PreviewTab,
  type TerminalTab,
  type WorkbenchTab,
} from "../../panes/types";

export interface WorkbenchCore {
  tabs: WorkbenchTab[];
  activeId: number;
  /** Last id handed out; the next one is counter + 1. */
  counter: number;
  /** False until the saved layout has been restored. */
  booted: boolean;
  /** The space that receives new tabs. */
  spaceForNewTabs: string;
  /** The last active terminal or preview tab: parent of file tabs opened from now on. */
  lastWorkbenchTabId: number;
  /** The `cwd` of the last terminal tab that was active with one. */
  lastTerminalCwd: string | null;
}

export interface Outcome<R> {
  state: WorkbenchCore;
  result: R;
}

const same = <R>(state: WorkbenchCore, result: R): Outcome<R> => ({ state, result });

/** One cold terminal tab (id 1, leaf 2) in the default space: the layout before boot. */
export function initialCore(cwd: string | null | undefined, blocks: boolean): WorkbenchCore {
  const first: TerminalTab = {
    id: 1,
    kind: "terminal",
    spaceId: DEFAULT_SPACE_ID,
    cold: true,
    title: "shell",
    paneTree: cwd ? { kind: "leaf", id: asLeafId(2), cwd } : { kind: "leaf", id: asLeafId(2) },
    activeLeafId: asLeafId(2),
    blocks,
  };
  if (cwd) first.cwd = cwd;
  return {
    tabs: [first],
    activeId: 1,
    counter: 3,
    booted: false,
    spaceForNewTabs: DEFAULT_SPACE_ID,
    lastWorkbenchTabId: 1,
    lastTerminalCwd: null,
  };
}

/**
 * Applies the rules that follow every change: an active cold tab wakes once booted, and the
 * last active workbench tab and terminal directory are remembered.
 */
export function settle(state: WorkbenchCore): WorkbenchCore {
  const active = state.tabs.find((t) => t.id === state.activeId);
  if (!active) return state;
  let next = state;
  if (state.booted && active.cold) {
    const woken = { ...active };
    delete woken.cold;
    next = { ...next, tabs: next.tabs.map((t) => (t.id === active.id ? woken : t)) };
  }
  if (isBarTab(active) && next.lastWorkbenchTabId !== active.id) {
    next = { ...next, lastWorkbenchTabId: active.id };
  }
  if (active.kind === "terminal" && active.cwd && next.lastTerminalCwd !== active.cwd) {
    next = { ...next, lastTerminalCwd: active.cwd };
  }
  return next;
}

function alloc(state: WorkbenchCore): [WorkbenchCore, number] {
  const id = state.counter + 1;
  return [{ ...state, counter: id }, id];
}

/** Leaves take their ids from the same counter as tabs and splits. */
function allocLeaf(state: WorkbenchCore): [WorkbenchCore, LeafId] {
  const [s, id] = alloc(state);
  return [s, asLeafId(id)];
}

function tabById(state: WorkbenchCore, id: number): WorkbenchTab | undefined {
  return state.tabs.find((t) => t.id === id);
}

function replaceTab(state: WorkbenchCore, tab: WorkbenchTab): WorkbenchCore {
  return { ...state, tabs: state.tabs.map((t) => (t.id === tab.id ? tab : t)) };
}

function spaceTabs(tabs: readonly WorkbenchTab[], spaceId: string): WorkbenchTab[] {
  return tabs.filter((t) => t.spaceId === spaceId);
}

/** The tab before this one among the tabs of its space, else the one after; null when alone. */
export function neighbourOf(tabs: readonly WorkbenchTab[], tabId: number): WorkbenchTab | null {
  const tab = tabs.find((t) => t.id === tabId);
  if (!tab) return null;
  const inSpace = spaceTabs(tabs, tab.spaceId);
  const index = inSpace.findIndex((t) => t.id === tabId);
  return inSpace[index - 1] ?? inSpace[index + 1] ?? null;
}

export function barTabsOf(tabs: readonly WorkbenchTab[], spaceId?: string): (TerminalTab | PreviewTab)[] {
  return tabs.filter((t): t is TerminalTab | PreviewTab => isBarTab(t) && (spaceId === undefined || t.spaceId === spaceId));
}

// ---- creating tabs ----

interface TerminalSpec {
  title: string;
  cwd?: string | null | undefined;
  spaceId: string;
  blocks?: boolean;
  private?: boolean;
  cold?: boolean;
}

function addTerminal(state: WorkbenchCore, spec: TerminalSpec, activate: boolean): Outcome<{ tabId: number; leafId: LeafId }> {
  let s = state;
  let tabId: number;
  let leafId: LeafId;
  [s, tabId] = alloc(s);
  [s, leafId] = allocLeaf(s);
  const cwd = spec.cwd ?? undefined;
  const tab: TerminalTab = {
    id: tabId,
    kind: "terminal",
    spaceId: spec.spaceId,
    title: spec.title,
    paneTree: cwd ? { kind: "leaf", id: leafId, cwd } : { kind: "leaf", id: leafId },
    activeLeafId: leafId,
  };
  if (cwd) tab.cwd = cwd;
  if (spec.blocks !== undefined) tab.blocks = spec.blocks;
  if (spec.private) tab.private = true;
  if (spec.cold) tab.cold = true;
  s = { ...s, tabs: [...s.tabs, tab] };
  if (activate) s = { ...s, activeId: tabId };
  return { state: s, result: { tabId, leafId } };
}

export function newTab(state: WorkbenchCore, cwd: string | null | undefined, blocks: boolean): Outcome<number> {
  const o = addTerminal(state, { title: "shell", cwd, spaceId: state.spaceForNewTabs, blocks }, true);
  return { state: o.state, result: o.result.tabId };
}

export function newBlockTab(state: WorkbenchCore, cwd?: string | null): Outcome<number> {
  const o = addTerminal(state, { title: "blocks", cwd, spaceId: state.spaceForNewTabs, blocks: true }, true);
  return { state: o.state, result: o.result.tabId };
}

export function newPrivateTab(state: WorkbenchCore, cwd?: string | null): Outcome<number> {
  const o = addTerminal(state, { title: "private", cwd, spaceId: state.spaceForNewTabs, private: true }, true);
  return { state: o.state, result: o.result.tabId };
}

export function newAgentTab(state: WorkbenchCore, cwd: string | null | undefined, title: string): Outcome<{ tabId: number; leafId: LeafId }> {
  return addTerminal(state, { title, cwd, spaceId: state.spaceForNewTabs }, true);
}

export function newTabInSpace(state: WorkbenchCore, spaceId: string, cwd: string | null | undefined, blocks: boolean): Outcome<number> {
  const o = addTerminal(state, { title: terminalTitleFor(cwd), cwd, spaceId, blocks, cold: true }, false);
  return { state: o.state, result: o.result.tabId };
}

export function newPreviewTab(state: WorkbenchCore, url: string): Outcome<number> {
  const [s, id] = alloc(state);
  const tab: PreviewTab = { id, kind: "preview", spaceId: s.spaceForNewTabs, title: previewTitle(url), url };
  return { state: { ...s, tabs: [...s.tabs, tab], activeId: id }, result: id };
}

/** Fields every new file tab takes from the state. */
function fileTabBase(state: WorkbenchCore, id: number) {
  return { id, spaceId: state.spaceForNewTabs, parentTabId: state.lastWorkbenchTabId };
}

function appendActive(state: WorkbenchCore, tab: WorkbenchTab): Outcome<number> {
  return { state: { ...state, tabs: [...state.tabs, tab], activeId: tab.id }, result: tab.id };
}

function activate(state: WorkbenchCore, id: number): Outcome<number> {
  return { state: state.activeId === id ? state : { ...state, activeId: id }, result: id };
}

export function openFileTab(state: WorkbenchCore, path: string, pin = true): Outcome<number> {
  const editors = state.tabs.filter((t): t is EditorTab => t.kind === "editor");
  const newEditor = (s: WorkbenchCore, id: number, provisional: boolean): EditorTab => ({
    ...fileTabBase(s, id),
    kind: "editor",
    title: fileName(path),
    path,
    dirty: false,
    preview: provisional,
    overrideLanguage: null,
  });
  if (pin) {
    const existing = editors.find((t) => t.path === path);
    if (existing) {
      const s = existing.preview ? replaceTab(state, { ...existing, preview: false }) : state;
      return activate(s, existing.id);
    }
    const [s, id] = alloc(state);
    return appendActive(s, newEditor(s, id, false));
  }
  const pinned = editors.find((t) => t.path === path && !t.preview);
  if (pinned) return activate(state, pinned.id);
  const provisional = editors.find((t) => t.path === path && t.preview);
  if (provisional) return activate(state, provisional.id);
  const [s, id] = alloc(state);
  const tab = newEditor(s, id, true);
  const slot = s.tabs.findIndex((t) => t.kind === "editor" && t.preview);
  if (slot < 0) return appendActive(s, tab);
  const tabs = s.tabs.slice();
  tabs[slot] = tab;
  return { state: { ...s, tabs, activeId: id }, result: id };
}

export function pinTab(state: WorkbenchCore, tabId: number): Outcome<void> {
  const tab = tabById(state, tabId);
  if (tab?.kind !== "editor" || !tab.preview) return same(state, undefined);
  return same(replaceTab(state, { ...tab, preview: false }), undefined);
}

export function newMarkdownTab(state: WorkbenchCore, path: string): Outcome<number> {
  const existing = state.tabs.find((t) => t.kind === "markdown" && t.path === path);
  if (existing) return activate(state, existing.id);
  const [s, id] = alloc(state);
  const tab: MarkdownTab = { ...fileTabBase(s, id), kind: "markdown", title: fileName(path), path };
  return appendActive(s, tab);
}

const MARKDOWN_PATH = /\.(md|markdown|mdx)$/i;

export function setMarkdownView(state: WorkbenchCore, tabId: number, view: "raw" | "rendered"): Outcome<void> {
  const tab = tabById(state, tabId);
  if (!tab || (tab.kind !== "editor" && tab.kind !== "markdown") || !MARKDOWN_PATH.test(tab.path)) {
    return same(state, undefined);
  }
  const common = { id: tab.id, spaceId: tab.spaceId, title: tab.title, path: tab.path } as const;
  const withParent = <T extends object>(t: T): T =>
    tab.parentTabId === undefined ? t : { ...t, parentTabId: tab.parentTabId };
  if (view === "raw" && tab.kind === "markdown") {
    const editor: EditorTab = withParent({
      ...common,
      kind: "editor",
      dirty: false,
      preview: false,
      overrideLanguage: tab.overrideLanguage ?? null,
    });
    return same(replaceTab(state, editor), undefined);
  }
  if (view === "rendered" && tab.kind === "editor" && !tab.dirty) {
    const md: MarkdownTab = withParent({ ...common, kind: "markdown", overrideLanguage: tab.overrideLanguage });
    if (tab.cold) md.cold = true;
    return same(replaceTab(state, md), undefined);
  }
  return same(state, undefined);
}

export function setOverrideLanguage(state: WorkbenchCore, tabId: number, ext: string | null): Outcome<void> {
  const tab = tabById(state, tabId);
  if (tab?.kind !== "editor" || tab.overrideLanguage === ext) return same(state, undefined);
  return same(replaceTab(state, { ...tab, overrideLanguage: ext }), undefined);
}

export function openAiDiffTab(state: WorkbenchCore, spec: AiDiffSpec): Outcome<number> {
  const existing = state.tabs.find((t): t is AiDiffTab => t.kind === "ai-diff" && t.approvalId === spec.approvalId);
  if (existing) {
    const refreshed: AiDiffTab = { ...existing, ...spec, title: `${fileName(spec.path)} (AI diff)` };
    return activate(replaceTab(state, refreshed), existing.id);
  }
  const [s, id] = alloc(state);
  const tab: AiDiffTab = { ...fileTabBase(s, id), kind: "ai-diff", title: `${fileName(spec.path)} (AI diff)`, ...spec, status: "pending" };
  return appendActive(s, tab);
}

export interface GitDiffSpec {
  repoRoot: string;
  path: string;
  mode: string;
  title?: string;
  originalPath?: string | null;
}

export function openGitDiffTab(state: WorkbenchCore, spec: GitDiffSpec): Outcome<number> {
  const title = spec.title ?? `${fileName(spec.path)} (${spec.mode})`;
  const originalPath = spec.originalPath ?? null;
  const existing = state.tabs.find(
    (t): t is GitDiffTab => t.kind === "git-diff" && t.repoRoot === spec.repoRoot && t.path === spec.path && t.mode === spec.mode,
  );
  if (existing) return activate(replaceTab(state, { ...existing, title, originalPath }), existing.id);
  const [s, id] = alloc(state);
  const tab: GitDiffTab = { ...fileTabBase(s, id), kind: "git-diff", title, repoRoot: spec.repoRoot, path: spec.path, mode: spec.mode, originalPath };
  return appendActive(s, tab);
}

export function openCommitHistoryTab(state: WorkbenchCore, spec: { repoRoot: string; branch?: string | null }): Outcome<number> {
  const title = spec.branch ? `History · ${spec.branch}` : "Git History";
  const existing = state.tabs.find((t): t is GitHistoryTab => t.kind === "git-history" && t.repoRoot === spec.repoRoot);
  if (existing) return activate(replaceTab(state, { ...existing, title }), existing.id);
  const [s, id] = alloc(state);
  const tab: GitHistoryTab = { ...fileTabBase(s, id), kind: "git-history", title, repoRoot: spec.repoRoot };
  return appendActive(s, tab);
}

export type CommitFileSpec = CommitFileRef;

export function openCommitFileDiffTab(state: WorkbenchCore, spec: CommitFileSpec): Outcome<number> {
  const title = `${fileName(spec.path)} @ ${spec.shortSha}`;
  const existing = state.tabs.find(
    (t): t is GitCommitFileTab =>
      t.kind === "git-commit-file" && t.repoRoot === spec.repoRoot && t.sha === spec.sha && t.path === spec.path,
  );
  if (existing) {
    const refreshed: GitCommitFileTab = { ...existing, title, subject: spec.subject, originalPath: spec.originalPath };
    return activate(replaceTab(state, refreshed), existing.id);
  }
  const [s, id] = alloc(state);
  const tab: GitCommitFileTab = { ...fileTabBase(s, id), kind: "git-commit-file", title, ...spec };
  return appendActive(s, tab);
}

// ---- closing and patching ----

/** Removes a tab by the neighbour rule; the only tab of its space stays. */
export function closeTab(state: WorkbenchCore, tabId: number): Outcome<boolean> {
  const tab = tabById(state, tabId);
  if (!tab) return same(state, false);
  const neighbour = neighbourOf(state.tabs, tabId);
  if (!neighbour) return same(state, false);
  let tabs = state.tabs.filter((t) => t.id !== tabId);
  if (isBarTab(tab)) {
    const heir = tabs.find((t) => t.spaceId === tab.spaceId && isBarTab(t));
    if (heir) tabs = tabs.map((t) => (isFileTab(t) && t.parentTabId === tabId ? { ...t, parentTabId: heir.id } : t));
  }
  const activeId = state.activeId === tabId ? neighbour.id : state.activeId;
  return { state: { ...state, tabs, activeId }, result: true };
}

export function closeAiDiffTab(state: WorkbenchCore, approvalId: string): Outcome<void> {
  const tab = state.tabs.find((t): t is AiDiffTab => t.kind === "ai-diff" && t.approvalId === approvalId);
  if (!tab) return same(state, undefined);
  if (neighbourOf(state.tabs, tab.id)) return same(closeTab(state, tab.id).state, undefined);
  // A lonely tab stays as the record of the answer; a rejection must not read as applied.
  if (tab.status !== "pending") return same(state, undefined);
  return same(replaceTab(state, { ...tab, status: "approved" }), undefined);
}

export function setAiDiffStatus(state: WorkbenchCore, approvalId: string, status: AiDiffStatus): Outcome<void> {
  const tab = state.tabs.find((t): t is AiDiffTab => t.kind === "ai-diff" && t.approvalId === approvalId);
  if (!tab || tab.status === status) return same(state, undefined);
  return same(replaceTab(state, { ...tab, status }), undefined);
}

export interface TabPatch {
  title?: string;
  cwd?: string;
  customTitle?: string;
  url?: string;
  dirty?: boolean;
  path?: string;
  overrideLanguage?: string | null;
}

export function updateTab(state: WorkbenchCore, tabId: number, patch: TabPatch): Outcome<void> {
  const tab = tabById(state, tabId);
  if (!tab) return same(state, undefined);
  let next: WorkbenchTab;
  switch (tab.kind) {
    case "terminal": {
      const t: TerminalTab = { ...tab };
      if (patch.title !== undefined) t.title = patch.title;
      if (patch.cwd !== undefined) t.cwd = patch.cwd;
      if (patch.customTitle !== undefined) {
        if (patch.customTitle === "") delete t.customTitle;
        else t.customTitle = patch.customTitle;
      }
      next = t;
      break;
    }
    case "preview": {
      const t: PreviewTab = { ...tab };
      if (patch.url !== undefined) {
        t.url = patch.url;
        t.title = patch.title ?? previewTitle(patch.url);
      } else if (patch.title !== undefined) {
        t.title = patch.title;
      }
      next = t;
      break;
    }
    case "markdown":
      next = patch.title !== undefined ? { ...tab, title: patch.title } : tab;
      break;
    default: {
      const t = { ...tab } as FileTab & Partial<EditorTab>;
      if (patch.title !== undefined) t.title = patch.title;
      if (patch.dirty !== undefined) t.dirty = patch.dirty;
      if (patch.path !== undefined) t.path = patch.path;
      if (patch.overrideLanguage !== undefined) t.overrideLanguage = patch.overrideLanguage;
      if (t.kind === "editor" && patch.dirty === true && t.preview) t.preview = false;
      next = t as WorkbenchTab;
    }
  }
  if (shallowEqual(next, tab)) return same(state, undefined);
  return same(replaceTab(state, next), undefined);
}

function shallowEqual(a: object, b: object): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);
}

export function setActiveId(state: WorkbenchCore, tabId: number): Outcome<void> {
  if (state.activeId === tabId || !tabById(state, tabId)) return same(state, undefined);
  return same({ ...state, activeId: tabId }, undefined);
}

export function replaceTabs(state: WorkbenchCore, tabs: WorkbenchTab[], activeId: number): Outcome<void> {
  if (tabs.length === 0) return same(state, undefined);
  const active = tabs.some((t) => t.id === activeId) ? activeId : (tabs[0]?.id ?? state.activeId);
  return same({ ...state, tabs, activeId: active }, undefined);
}

export function selectByIndex(state: WorkbenchCore, index: number, spaceId?: string): Outcome<void> {
  const tab = barTabsOf(state.tabs, spaceId)[index];
  return tab ? setActiveId(state, tab.id) : same(state, undefined);
}

// ---- panes ----

function terminalOf(state: WorkbenchCore, tabId: number): TerminalTab | null {
  const tab = tabById(state, tabId);
  return tab?.kind === "terminal" ? tab : null;
}

function terminalHolding(state: WorkbenchCore, leafId: LeafId): TerminalTab | null {
  return state.tabs.find((t): t is TerminalTab => t.kind === "terminal" && hasLeaf(t.paneTree, leafId)) ?? null;
}

/** Sets the active leaf and copies its directory, when it has one, to the tab. */
function withActiveLeaf(tab: TerminalTab, leafId: LeafId): TerminalTab {
  const leaf = findLeaf(tab.paneTree, leafId);
  const next: TerminalTab = { ...tab, activeLeafId: leafId };
  if (leaf?.cwd) next.cwd = leaf.cwd;
  return next;
}

export function setLeafCwd(state: WorkbenchCore, leafId: LeafId, cwd: string): Outcome<void> {
  const tab = terminalHolding(state, leafId);
  if (!tab) return same(state, undefined);
  const paneTree = mapLeaves(tab.paneTree, (l) => (l.id === leafId && l.cwd !== cwd ? { ...l, cwd } : l));
  const next: TerminalTab = { ...tab, paneTree };
  if (tab.activeLeafId === leafId && tab.cwd !== cwd) next.cwd = cwd;
  if (paneTree === tab.paneTree && next.cwd === tab.cwd) return same(state, undefined);
  return same(replaceTab(state, next), undefined);
}

/** Records the shell a leaf's terminal runs (it is saved with the layout). */
export function setLeafShell(state: WorkbenchCore, leafId: LeafId, shell: string): Outcome<void> {
  const tab = terminalHolding(state, leafId);
  if (!tab) return same(state, undefined);
  const paneTree = mapLeaves(tab.paneTree, (l) => (l.id === leafId && l.shell !== shell ? { ...l, shell } : l));
  return same(paneTree === tab.paneTree ? state : replaceTab(state, { ...tab, paneTree }), undefined);
}

export function focusPane(state: WorkbenchCore, tabId: number, leafId: LeafId): Outcome<void> {
  const tab = terminalOf(state, tabId);
  if (!tab || !hasLeaf(tab.paneTree, leafId)) return same(state, undefined);
  const next = withActiveLeaf(tab, leafId);
  if (next.activeLeafId === tab.activeLeafId && next.cwd === tab.cwd) return same(state, undefined);
  return same(replaceTab(state, next), undefined);
}

export function focusNextPaneInTab(state: WorkbenchCore, tabId: number, delta: number): Outcome<void> {
  const tab = terminalOf(state, tabId);
  if (!tab) return same(state, undefined);
  return focusPane(state, tabId, nextLeaf(tab.paneTree, tab.activeLeafId, delta));
}

export function splitActivePane(state: WorkbenchCore, tabId: number, dir: PaneDir, leafId?: LeafId | null): Outcome<LeafId | null> {
  const tab = terminalOf(state, tabId);
  if (!tab || leafCount(tab.paneTree) >= MAX_PANES) return same(state, null);
  const target = leafId != null && hasLeaf(tab.paneTree, leafId) ? leafId : tab.activeLeafId;
  if (!hasLeaf(tab.paneTree, target)) return same(state, null);
  let s = state;
  let splitId: number;
  let newLeafId: LeafId;
  [s, splitId] = alloc(s);
  [s, newLeafId] = allocLeaf(s);
  const split = splitLeaf(tab.paneTree, target, splitId, newLeafId, dir, tab.cwd);
  // The new pane runs the shell of the one it was split from: a tab keeps its shell.
  const shell = findLeaf(tab.paneTree, target)?.shell;
  const paneTree = shell === undefined ? split : mapLeaves(split, (l) => (l.id === newLeafId ? { ...l, shell } : l));
  return { state: replaceTab(s, { ...tab, paneTree, activeLeafId: newLeafId }), result: newLeafId };
}

function closeLeaf(state: WorkbenchCore, tab: TerminalTab, leafId: LeafId): Outcome<boolean> {
  const paneTree = removeLeaf(tab.paneTree, leafId);
  if (paneTree === tab.paneTree) return same(state, false);
  if (!paneTree) return { state: closeTab(state, tab.id).state, result: true };
  let active = tab.activeLeafId;
  if (leafId === tab.activeLeafId) {
    const heir = leafAfterClose(tab.paneTree, leafId);
    active = heir !== null && hasLeaf(paneTree, heir) ? heir : firstLeaf(paneTree).id;
  }
  return { state: replaceTab(state, withActiveLeaf({ ...tab, paneTree }, active)), result: false };
}

export function closeActivePane(state: WorkbenchCore, tabId: number): Outcome<boolean> {
  const tab = terminalOf(state, tabId);
  return tab ? closeLeaf(state, tab, tab.activeLeafId) : same(state, false);
}

export function closePaneByLeaf(state: WorkbenchCore, leafId: LeafId): Outcome<void> {
  const tab = terminalHolding(state, leafId);
  return same(tab ? closeLeaf(state, tab, leafId).state : state, undefined);
}

export function swapPaneLeaves(state: WorkbenchCore, tabId: number, fromLeaf: LeafId, toLeaf: LeafId, zone: PaneZone): Outcome<void> {
  const tab = terminalOf(state, tabId);
  if (!tab || fromLeaf === toLeaf || !hasLeaf(tab.paneTree, fromLeaf) || !hasLeaf(tab.paneTree, toLeaf)) {
    return same(state, undefined);
  }
  let s = state;
  let paneTree;
  if (zone === "center") {
    paneTree = swapLeaves(tab.paneTree, fromLeaf, toLeaf);
  } else {
    let splitId: number;
    [s, splitId] = alloc(s);
    paneTree = moveLeaf(tab.paneTree, fromLeaf, toLeaf, zone, splitId);
  }
  return same(replaceTab(s, withActiveLeaf({ ...tab, paneTree }, fromLeaf)), undefined);
}

// ---- moving tabs ----

/**
 * After `tabId` left its space: the active id and whether the caller must follow the tab
 * (it was active and its old space has no other tab).
 */
function leaveSpace(state: WorkbenchCore, tabId: number, neighbourBefore: WorkbenchTab | null): { activeId: number; follow: boolean } {
  if (state.activeId !== tabId) return { activeId: state.activeId, follow: false };
  if (neighbourBefore) return { activeId: neighbourBefore.id, follow: false };
  return { activeId: tabId, follow: true };
}

export function moveTabToSpace(state: WorkbenchCore, tabId: number, spaceId: string): Outcome<boolean> {
  const tab = tabById(state, tabId);
  if (!tab || tab.spaceId === spaceId) return same(state, false);
  const { activeId, follow } = leaveSpace(state, tabId, neighbourOf(state.tabs, tabId));
  const s = replaceTab(state, { ...tab, spaceId });
  return { state: { ...s, activeId }, result: follow };
}

export function reorderTab(state: WorkbenchCore, tabId: number, targetId: number, edge: "top" | "bottom"): Outcome<boolean> {
  const tab = tabById(state, tabId);
  const target = tabById(state, targetId);
  if (!tab || !target || tabId === targetId) return same(state, false);
  const moved = target.spaceId === tab.spaceId ? tab : { ...tab, spaceId: target.spaceId };
  const tabs = state.tabs.filter((t) => t.id !== tabId);
  const at = tabs.findIndex((t) => t.id === targetId);
  tabs.splice(edge === "top" ? at : at + 1, 0, moved);
  if (moved === tab) return { state: { ...state, tabs }, result: false };
  const { activeId, follow } = leaveSpace(state, tabId, neighbourOf(state.tabs, tabId));
  return { state: { ...state, tabs, activeId }, result: follow };
}

export function reorderTabByGap(state: WorkbenchCore, tabId: number, gap: number): Outcome<void> {
  const tab = tabById(state, tabId);
  if (!tab || !isBarTab(tab)) return same(state, undefined);
  const bar = barTabsOf(state.tabs, tab.spaceId);
  const from = bar.findIndex((t) => t.id === tabId);
  const g = Math.max(0, Math.min(bar.length, Math.trunc(gap)));
  if (g === from || g === from + 1) return same(state, undefined);
  const tabs = state.tabs.filter((t) => t.id !== tabId);
  const anchor = g < bar.length ? bar[g] : bar[bar.length - 1];
  if (!anchor) return same(state, undefined);
  const at = tabs.findIndex((t) => t.id === anchor.id);
  tabs.splice(g < bar.length ? at : at + 1, 0, tab);
  return same({ ...state, tabs }, undefined);
}

export function removeTabsForSpace(
  state: WorkbenchCore,
  spaceId: string,
  fallbackSpaceId: string,
  cwd: string | null | undefined,
  blocks: boolean,
): Outcome<void> {
  if (!state.tabs.some((t) => t.spaceId === spaceId)) return same(state, undefined);
  const tabs = state.tabs.filter((t) => t.spaceId !== spaceId);
  let s: WorkbenchCore = { ...state, tabs };
  const fallbackTabs = spaceTabs(tabs, fallbackSpaceId);
  if (fallbackTabs.length === 0) {
    const o = addTerminal(s, { title: terminalTitleFor(cwd), cwd, spaceId: fallbackSpaceId, blocks, cold: true }, true);
    return same(o.state, undefined);
  }
  if (!tabs.some((t) => t.id === state.activeId)) {
    s = { ...s, activeId: fallbackTabs[fallbackTabs.length - 1]?.id ?? s.activeId };
  }
  return same(s, undefined);
}

export function resetWorkspace(state: WorkbenchCore, cwd: string): Outcome<void> {
  const o = addTerminal({ ...state, tabs: [] }, { title: "shell", cwd, spaceId: state.spaceForNewTabs }, true);
  return same(o.state, undefined);
}

/** Every leaf id of every terminal tab. */
export function allLeafIds(tabs: readonly WorkbenchTab[]): Set<LeafId> {
  const out = new Set<LeafId>();
  for (const t of tabs) if (t.kind === "terminal") for (const id of leafIds(t.paneTree)) out.add(id);
  return out;
}

/** Editor and markdown tabs whose path is `from` or lies under it follow a rename to `to`. */
export function pathMoved(state: WorkbenchCore, from: string, to: string): Outcome<void> {
  let changed = false;
  const tabs = state.tabs.map((t) => {
    if (t.kind !== "editor" && t.kind !== "markdown") return t;
    let path: string | null = null;
    if (t.path === from) path = to;
    else if (t.path.startsWith(`${from}/`)) path = to + t.path.slice(from.length);
    if (path === null) return t;
    changed = true;
    return { ...t, path, title: path.slice(path.lastIndexOf("/") + 1) };
  });
  return same(changed ? { ...state, tabs } : state, undefined);
}

