// The panel's own state and actions: the commit message, the selected file, the busy key, the
// feedback and the discard waiting for confirmation. Stage, unstage, discard and stash show their
// result at once (an optimistic edit of the status) and a failed call refreshes, which puts git's
// true state back.
import { createStore, type StoreApi } from "zustand/vanilla";
import { translateNow } from "../i18n";
import type { GitStatus } from "../lib/git-types";
import { native } from "../lib/native";
import { errorText } from "../lib/utils";
import { aiAgentBusy, InvalidCommitMessage, selectionUsableNow, writeCommitMessage } from "./commit-message";
import { dropPath, dropRepo } from "./diff/diff-cache";
import {
  canPush,
  commitBlock,
  conflictCount,
  type DiffMode,
  type EntryGroups,
  type FileRow,
  optimisticDiscard,
  optimisticStage,
  optimisticUnstage,
  type PanelEntry,
  type Selection,
  statusCodeOf,
  type Text,
  withFiles,
} from "./panel-model";
import type { SourceControl } from "./source-control-store";

/** After a successful action the list is re-read this much later, so quick actions share one read. */
export const ACTION_REFRESH_MS = 180;

export type PendingDiscard = { scope: "single"; entry: PanelEntry } | { scope: "all"; entries: PanelEntry[] };

export interface PanelControllerState {
  commitMessage: string;
  selected: Selection | null;
  /** The panel's own busy key ("stage:<path>", "commit", ...). */
  ownBusy: string | null;
  actionError: string | null;
  actionMessage: Text | null;
  pendingDiscard: PendingDiscard | null;
  generatingMessage: boolean;
}

export interface OpenDiffArgs {
  path: string;
  repoRoot: string;
  mode: DiffMode;
  originalPath: string | null;
}

export interface PanelDeps {
  /** The source-control state as it is now. */
  sourceControl: () => SourceControl;
  onOpenDiff: (args: OpenDiffArgs) => void;
  /** The text of a failure that carries no text of its own. */
  unknownError: () => string;
  /** A translated text by key (the page's table when not given). */
  translate?: (key: string) => string;
}

interface Action {
  busyKey: string;
  optimistic?: (status: GitStatus) => GitStatus;
  call: (repoRoot: string) => Promise<unknown>;
  paths: readonly string[];
}

export class PanelController {
  readonly store: StoreApi<PanelControllerState> = createStore<PanelControllerState>()(() => ({
    commitMessage: "",
    selected: null,
    ownBusy: null,
    actionError: null,
    actionMessage: null,
    pendingDiscard: null,
    generatingMessage: false,
  }));
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private generation: AbortController | null = null;

  constructor(private readonly deps: PanelDeps) {}

  get state(): PanelControllerState {
    return this.store.getState();
  }

  private set(patch: Partial<PanelControllerState>): void {
    this.store.setState(patch);
  }

  /** The busy key the buttons go by: the panel's own, else the remote action that runs. */
  actionBusy(): string | null {
    return this.state.ownBusy ?? this.deps.sourceControl().busyAction;
  }

  dispose(): void {
    this.cancelRefresh();
    this.cancelGenerateMessage();
  }

  private cancelRefresh(): void {
    if (this.refreshTimer !== null) clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
  }

  setMessage(text: string): void {
    this.set({ commitMessage: text });
  }

  clearFeedback(): void {
    this.set({ actionError: null, actionMessage: null });
  }

  setSelected(selected: Selection | null): void {
    if (selected !== this.state.selected) this.set({ selected });
  }

  private fail(error: unknown): void {
    this.set({ actionError: errorText(error, this.deps.unknownError()) });
  }

  async runAction(action: Action): Promise<void> {
    const sc = this.deps.sourceControl();
    const repo = sc.repo;
    if (!repo || sc.busyAction !== null || this.state.ownBusy !== null) return;
    this.set({ ownBusy: action.busyKey, actionError: null, actionMessage: null });
    const before = sc.status;
    if (action.optimistic) sc.applyStatus(action.optimistic);
    const edited = this.deps.sourceControl().status;
    for (const path of action.paths) dropPath(repo.repoRoot, path);
    try {
      await action.call(repo.repoRoot);
      this.cancelRefresh();
      this.refreshTimer = setTimeout(() => {
        this.refreshTimer = null;
        void this.deps
          .sourceControl()
          .refresh({ fresh: true })
          .catch(() => {});
      }, ACTION_REFRESH_MS);
    } catch (error) {
      this.fail(error);
      this.cancelRefresh();
      // Put the list back as it was at once (unless a refresh replaced it meanwhile), then read
      // git's state in case the failed call changed part of it.
      if (before && edited !== before) sc.applyStatus((current) => (current === edited ? before : current));
      void sc.refresh({ fresh: true }).catch(() => {});
    } finally {
      this.set({ ownBusy: null });
    }
  }

  /** A file's check box: stages what is not staged yet, unstages a fully staged file. */
  toggleFile(row: FileRow): Promise<void> {
    const paths = [row.path];
    const set = new Set(paths);
    if (row.checkState === "checked") {
      return this.runAction({
        busyKey: `unstage:${row.path}`,
        optimistic: (s) => withFiles(s, optimisticUnstage(s.changedFiles, set)),
        call: (root) => native.gitUnstage({ repoRoot: root, paths }),
        paths,
      });
    }
    return this.runAction({
      busyKey: `stage:${row.path}`,
      optimistic: (s) => withFiles(s, optimisticStage(s.changedFiles, set)),
      call: (root) => native.gitStage({ repoRoot: root, paths }),
      paths,
    });
  }

  /**
   * The header check box: unstages everything when every file is staged, else stages the rest.
   * Conflicts are left alone: staging one marks it resolved, markers and all.
   */
  toggleAll(allChecked: boolean, groups: EntryGroups): Promise<void> {
    const entries = allChecked ? groups.staged : groups.unstaged.filter((e) => !e.conflicted);
    const paths = [...new Set(entries.map((e) => e.path))];
    const set = new Set(paths);
    if (allChecked) {
      return this.runAction({
        busyKey: "unstage:all",
        optimistic: (s) => withFiles(s, optimisticUnstage(s.changedFiles, set)),
        call: (root) => native.gitUnstage({ repoRoot: root, paths }),
        paths,
      });
    }
    return this.runAction({
      busyKey: "stage:all",
      optimistic: (s) => withFiles(s, optimisticStage(s.changedFiles, set)),
      call: (root) => native.gitStage({ repoRoot: root, paths }),
      paths,
    });
  }

  requestDiscard(request: PendingDiscard): void {
    const sc = this.deps.sourceControl();
    if (!sc.repo || sc.busyAction !== null) return;
    if (request.scope === "all" && request.entries.length === 0) return;
    this.set({ pendingDiscard: request });
  }

  cancelDiscard(): void {
    this.set({ pendingDiscard: null });
  }

  confirmDiscard(): Promise<void> {
    const pending = this.state.pendingDiscard;
    this.set({ pendingDiscard: null });
    if (!pending) return Promise.resolve();
    const entries = pending.scope === "single" ? [pending.entry] : pending.entries;
    const paths = entries.map((e) => e.path);
    const set = new Set(paths);
    return this.runAction({
      busyKey: pending.scope === "single" ? `discard:${pending.entry.path}` : "discard:all",
      optimistic: (s) => withFiles(s, optimisticDiscard(s.changedFiles, set)),
      call: (root) => native.gitDiscard({ repoRoot: root, entries: entries.map((e) => ({ path: e.path, untracked: e.untracked })) }),
      paths,
    });
  }

  stashPush(): Promise<void> {
    return this.runAction({ busyKey: "stash-push", call: (root) => native.gitStashPush({ repoRoot: root }), paths: [] });
  }

  stashPop(): Promise<void> {
    return this.runAction({ busyKey: "stash-pop", call: (root) => native.gitStashPop({ repoRoot: root }), paths: [] });
  }

  canCommit(stagedCount: number): boolean {
    const conflicts = conflictCount(this.deps.sourceControl().status?.changedFiles);
    return commitBlock({ actionBusy: this.actionBusy(), stagedCount, message: this.state.commitMessage, conflicts }) === null;
  }

  /** Gives up the merge in progress: every file goes back to how it was before it. */
  mergeAbort(): Promise<void> {
    return this.runAction({
      busyKey: "merge-abort",
      call: async (root) => {
        await native.gitMergeAbort({ repoRoot: root });
        dropRepo(root);
      },
      paths: [],
    });
  }

  /** Commits the merge in progress with git's prepared message, once nothing is unmerged. */
  async mergeContinue(): Promise<void> {
    const sc = this.deps.sourceControl();
    const repo = sc.repo;
    if (!repo || !sc.status?.merge || this.actionBusy() !== null) return;
    if (conflictCount(sc.status.changedFiles) > 0) return;
    this.set({ ownBusy: "merge-continue", actionError: null, actionMessage: null });
    try {
      const result = await native.gitMergeContinue({ repoRoot: repo.repoRoot });
      this.set({ actionMessage: { key: "commit.success", params: { sha: result.commitSha.slice(0, 7), summary: result.summary } } });
      dropRepo(repo.repoRoot);
    } catch (error) {
      this.fail(error);
    } finally {
      this.set({ ownBusy: null });
      void sc.refresh({ fresh: true }).catch(() => {});
    }
  }

  async commit(stagedCount: number): Promise<void> {
    if (!this.canCommit(stagedCount)) return;
    const sc = this.deps.sourceControl();
    const repo = sc.repo;
    if (!repo || sc.busyAction !== null) return;
    this.set({ ownBusy: "commit", actionError: null, actionMessage: null });
    try {
      const result = await native.gitCommit({ repoRoot: repo.repoRoot, message: this.state.commitMessage });
      this.set({
        commitMessage: "",
        actionMessage: { key: "commit.success", params: { sha: result.commitSha.slice(0, 7), summary: result.summary } },
      });
      dropRepo(repo.repoRoot);
      void sc.refresh({ fresh: true }).catch(() => {});
    } catch (error) {
      this.fail(error);
    } finally {
      this.set({ ownBusy: null });
    }
  }

  async push(): Promise<void> {
    const sc = this.deps.sourceControl();
    if (this.actionBusy() !== null) return;
    this.clearFeedback();
    const result = await sc.runRemoteAction("push");
    if (result.ok) {
      const upstream = this.deps.sourceControl().status?.upstream ?? sc.status?.upstream ?? null;
      this.set({ actionMessage: upstream ? { key: "push.success", params: { upstream } } : { key: "push.completed" } });
    } else if (result.action !== null) {
      this.set({ actionError: result.error });
    }
  }

  /** The primary button: commits when it can, else pushes when the branch is ahead. */
  primary(stagedCount: number): Promise<void> {
    if (this.canCommit(stagedCount)) return this.commit(stagedCount);
    const sc = this.deps.sourceControl();
    if (canPush({ status: sc.status, upstream: sc.upstream, ahead: sc.ahead, behind: sc.behind, actionBusy: this.actionBusy() })) {
      return this.push();
    }
    return Promise.resolve();
  }

  /** Opens a file's diff: the unstaged side when it has one, else the staged side. */
  select(row: FileRow): void {
    const repo = this.deps.sourceControl().repo;
    if (!repo) return;
    const mode: DiffMode = row.unstaged ? "-" : "+";
    const current = this.state.selected;
    if (current && current.path === row.path && current.mode === mode) this.clearFeedback();
    else this.set({ selected: { path: row.path, mode } });
    this.deps.onOpenDiff({ path: row.path, repoRoot: repo.repoRoot, mode, originalPath: row.originalPath });
  }

  // ---- the AI-written message --------------------------------------------------------------

  private stagedEntries() {
    return (this.deps.sourceControl().status?.changedFiles ?? [])
      .filter((f) => f.staged && !f.conflicted)
      .map((f) => ({ path: f.path, statusCode: statusCodeOf(f, "+"), originalPath: f.originalPath }));
  }

  private tr(key: string): string {
    return (this.deps.translate ?? translateNow)(key);
  }

  /** Whether the generate button (and Ctrl+G) can start now. */
  canGenerateCommitMessage(): boolean {
    const sc = this.deps.sourceControl();
    return (
      sc.repo !== null &&
      this.stagedEntries().length > 0 &&
      this.actionBusy() === null &&
      !aiAgentBusy() &&
      !this.state.generatingMessage &&
      selectionUsableNow()
    );
  }

  /** The button's hint key: no usable model first, since staging would not help then. */
  generateCommitMessageHint(): string {
    if (!selectionUsableNow()) return "sourceControl.generate.connectProvider";
    if (this.stagedEntries().length === 0) return "sourceControl.generate.stageFirst";
    if (aiAgentBusy()) return "sourceControl.generate.waitForAi";
    return "sourceControl.generate.hint";
  }

  async generateCommitMessage(): Promise<void> {
    const repo = this.deps.sourceControl().repo;
    const entries = this.stagedEntries();
    if (!repo || entries.length === 0 || this.state.generatingMessage) return;
    // No provider to ask: nothing is called (the button says what is missing).
    if (!selectionUsableNow()) return;
    if (aiAgentBusy()) {
      this.set({ actionError: this.tr("sourceControl.generate.waitForAi") });
      return;
    }
    const controller = new AbortController();
    this.generation = controller;
    const before = this.state.commitMessage;
    this.set({ generatingMessage: true, actionMessage: null, actionError: null });
    try {
      const message = await writeCommitMessage(repo.repoRoot, entries, controller.signal);
      // What the user typed meanwhile wins over the model.
      if (!controller.signal.aborted && this.state.commitMessage === before) this.set({ commitMessage: message });
      this.set({ actionMessage: null });
    } catch (error) {
      if (!controller.signal.aborted) {
        this.set({ actionError: error instanceof InvalidCommitMessage ? this.tr(error.message) : errorText(error, this.deps.unknownError()) });
      }
    } finally {
      if (this.generation === controller) this.generation = null;
      this.set({ generatingMessage: false });
    }
  }

  cancelGenerateMessage(): void {
    this.generation?.abort();
  }
}
