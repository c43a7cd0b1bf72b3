// The window's one view of the repository it works in: which repository the followed folder
// belongs to, its status, and the remote actions. Refreshes re-read the repository (never the
// network); one runs at a time per followed path, and only the newest one writes the state.
// Besides focus and the panel's own actions, git used elsewhere moves it: a command finishing in
// a terminal in the repository, and a change of the index, HEAD or refs (the few folders holding
// them are watched; nothing polls).
import { createStore, type StoreApi } from "zustand/vanilla";
import type { GitRepoInfo, GitStatus } from "../lib/git-types";
import { native } from "../lib/native";
import { errorText } from "../lib/utils";
import { isUnder, type RemoteAction } from "./panel-model";

export const UNKNOWN_ERROR = "Unknown source control error";

/** A mount or a new path refreshes on idle, unless the shown repository was read this recently. */
export const REMOUNT_FRESH_MS = 2_000;
/** Focus events are collapsed by this timer... */
export const FOCUS_DELAY_MS = 400;
/** ...and do nothing when the last refresh finished this recently. */
export const FOCUS_FRESH_MS = 1_500;
export const IDLE_TIMEOUT_MS = 600;
/** A finished terminal command or a change of the git state refreshes once this long after the last one. */
export const GIT_STATE_DELAY_MS = 250;

/** Files of a git folder whose change means the repository moved (lock files never count). */
const STATE_FILES = new Set(["HEAD", "index", "packed-refs", "FETCH_HEAD", "ORIG_HEAD", "MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "REBASE_HEAD"]);

/**
 * Whether a changed path reports a move of the repository: a state file in one of the watched
 * git folders, or any entry of their refs and logs folders. Other files there (config, the commit
 * message, lock files) do not count.
 */
export function isGitStateChange(path: string, folders: readonly string[]): boolean {
  const cut = path.lastIndexOf("/");
  if (cut <= 0) return false;
  const folder = path.slice(0, cut);
  const name = path.slice(cut + 1);
  if (name === "" || name.endsWith(".lock") || !folders.includes(folder)) return false;
  const refsOrLogs = folders.some((g) => folder === `${g}/logs` || folder === `${g}/refs` || folder.startsWith(`${g}/refs/`));
  return refsOrLogs || STATE_FILES.has(name);
}

/** Whether two JSON values (as the native side answers them) hold the same. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    if (!Object.hasOwn(b, k) || !sameJson((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  }
  return true;
}

export interface SourceControlState {
  repo: GitRepoInfo | null;
  status: GitStatus | null;
  hasRepo: boolean;
  isLoading: boolean;
  localError: string | null;
  busyAction: RemoteAction | null;
  lastRemoteError: string | null;
}

export type RemoteKind = RemoteAction | "contextual";
export type RemoteBlock = "no-repo" | "missing-upstream" | "diverged";
export type RemoteResult =
  | { ok: true; action: RemoteAction }
  | { ok: false; action: RemoteAction; error: string }
  | { ok: false; action: null; blocked: RemoteBlock };

export const EMPTY_STATE: SourceControlState = {
  repo: null,
  status: null,
  hasRepo: false,
  isLoading: false,
  localError: null,
  busyAction: null,
  lastRemoteError: null,
};

export interface RefreshOptions {
  /**
   * The caller changed the repository: a refresh that is already running may have read it
   * before the change, so one more runs after it.
   */
  fresh?: boolean;
}

interface Flight {
  promise: Promise<void>;
  again: boolean;
}

type GitNative = Pick<
  typeof native,
  "gitStatus" | "gitPanelSnapshot" | "gitFetch" | "gitPullFfOnly" | "gitPush" | "gitWatchFolders" | "fsWatchAdd" | "fsWatchRemove"
>;

export interface ControllerDeps {
  native?: GitNative;
  now?: () => number;
}

function repoFromStatus(status: GitStatus, shown: GitRepoInfo | null): GitRepoInfo {
  if (
    shown &&
    shown.repoRoot === status.repoRoot &&
    shown.branch === status.branch &&
    shown.upstream === status.upstream &&
    shown.isDetached === status.isDetached
  ) {
    return shown;
  }
  return { repoRoot: status.repoRoot, branch: status.branch, upstream: status.upstream, isDetached: status.isDetached };
}

/** The state and its operations, without React: the hook wraps one per window. */
export class SourceControlController {
  readonly store: StoreApi<SourceControlState> = createStore<SourceControlState>()(() => EMPTY_STATE);
  private readonly native: GitNative;
  private readonly now: () => number;
  private path: string | null = null;
  private generation = 0;
  private readonly flights = new Map<string, Flight>();
  private lastRefreshAt = Number.NEGATIVE_INFINITY;
  private idleCancel: (() => void) | null = null;
  private focusTimer: ReturnType<typeof setTimeout> | null = null;
  private stateTimer: ReturnType<typeof setTimeout> | null = null;
  /** The repository whose git folders should be watched, and the folders held for it. */
  private watchRoot: string | null = null;
  private watched: { root: string; folders: string[] } | null = null;
  private watchToken = 0;
  private stopWatch: (() => void) | null = null;

  constructor(deps: ControllerDeps = {}) {
    this.native = deps.native ?? native;
    this.now = deps.now ?? (() => Date.now());
  }

  get state(): SourceControlState {
    return this.store.getState();
  }

  get followedPath(): string | null {
    return this.path;
  }

  private set(patch: Partial<SourceControlState>): void {
    this.store.setState(patch);
  }

  /** Follows a new folder: forgets the last remote error and refreshes when the page is idle. */
  follow(path: string | null): void {
    this.path = path;
    this.set({ lastRemoteError: null });
    this.scheduleIdleRefresh();
  }

  /** The workspace environment changed: nothing shown belongs to it any more. */
  resetForEnv(): void {
    this.generation += 1;
    this.flights.clear();
    this.store.setState(EMPTY_STATE, true);
    this.lastRefreshAt = Number.NEGATIVE_INFINITY;
    this.scheduleIdleRefresh();
  }

  private scheduleIdleRefresh(): void {
    this.idleCancel?.();
    const run = () => {
      this.idleCancel = null;
      const { repo } = this.state;
      const recent = this.now() - this.lastRefreshAt < REMOUNT_FRESH_MS;
      if (recent && repo && this.path !== null && isUnder(this.path, repo.repoRoot)) return;
      void this.refresh();
    };
    const w = globalThis as { requestIdleCallback?: typeof requestIdleCallback; cancelIdleCallback?: typeof cancelIdleCallback };
    if (typeof w.requestIdleCallback === "function" && typeof w.cancelIdleCallback === "function") {
      const id = w.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
      this.idleCancel = () => w.cancelIdleCallback?.(id);
    } else {
      const id = setTimeout(run, 0);
      this.idleCancel = () => clearTimeout(id);
    }
  }

  /** A window focus event: refreshes once the burst is over, unless the state is fresh. */
  focused(): void {
    if (this.focusTimer !== null) clearTimeout(this.focusTimer);
    this.focusTimer = setTimeout(() => {
      this.focusTimer = null;
      if (this.now() - this.lastRefreshAt < FOCUS_FRESH_MS) return;
      void this.refresh();
    }, FOCUS_DELAY_MS);
  }

  /** Cancels the scheduled work (the path changed or the window goes away). */
  dispose(): void {
    this.idleCancel?.();
    this.idleCancel = null;
    if (this.focusTimer !== null) clearTimeout(this.focusTimer);
    this.focusTimer = null;
    if (this.stateTimer !== null) clearTimeout(this.stateTimer);
    this.stateTimer = null;
  }

  /**
   * A terminal's command ended in `cwd`: refreshes when that folder lies in the shown repository,
   * or when it and the followed folder lie one inside the other (a `git init` there, or a folder
   * reached through a link).
   */
  commandFinished(cwd: string | null): void {
    if (cwd === null || cwd === "") return;
    const { repo } = this.state;
    const path = this.path;
    const inRepo = repo !== null && isUnder(cwd, repo.repoRoot);
    const nearPath = path !== null && path !== "" && (isUnder(cwd, path) || isUnder(path, cwd));
    if (inRepo || nearPath) this.scheduleStateRefresh();
  }

  /** Paths of an "fs:changed" batch: refreshes when one reports a move of the watched repository. */
  filesChanged(paths: readonly unknown[]): void {
    const watched = this.watched;
    if (!watched || watched.root !== this.state.repo?.repoRoot) return;
    if (paths.some((p) => typeof p === "string" && isGitStateChange(p, watched.folders))) this.scheduleStateRefresh();
  }

  private scheduleStateRefresh(): void {
    if (this.stateTimer !== null) clearTimeout(this.stateTimer);
    this.stateTimer = setTimeout(() => {
      this.stateTimer = null;
      // A refresh that began before the change may have read the old state: one more runs.
      void this.refresh({ fresh: true }).catch(() => {});
    }, GIT_STATE_DELAY_MS);
  }

  /** Watches the git folders of every repository shown from now on, until `stopWatching`. */
  startWatching(): void {
    if (this.stopWatch) return;
    this.stopWatch = this.store.subscribe((next, prev) => {
      if (next.repo?.repoRoot !== prev.repo?.repoRoot) this.syncWatch();
    });
    this.syncWatch();
  }

  stopWatching(): void {
    this.stopWatch?.();
    this.stopWatch = null;
    this.syncWatch();
  }

  private syncWatch(): void {
    const root = this.stopWatch ? (this.state.repo?.repoRoot ?? null) : null;
    if (root === this.watchRoot) return;
    this.watchRoot = root;
    const token = ++this.watchToken;
    if (this.watched) {
      const { folders } = this.watched;
      this.watched = null;
      void this.native.fsWatchRemove({ paths: folders }).catch(() => {});
    }
    if (root === null) return;
    void this.native
      .gitWatchFolders({ repoRoot: root })
      .then(async (folders) => {
        if (token !== this.watchToken || folders.length === 0) return;
        this.watched = { root, folders };
        await this.native.fsWatchAdd({ paths: folders });
      })
      .catch(() => {
        // Without the watch the state still follows terminals, focus and the panel.
      });
  }

  /**
   * Re-reads the repository. While a refresh of the same repository runs (or of the same path,
   * before its repository is known), its promise is shared.
   */
  refresh(options: RefreshOptions = {}): Promise<void> {
    const path = this.path ?? "";
    const shown = this.state.repo;
    const key = shown && path !== "" && isUnder(path, shown.repoRoot) ? shown.repoRoot : path;
    const running = this.flights.get(key);
    if (running) {
      if (options.fresh) running.again = true;
      return running.promise;
    }
    const flight: Flight = { promise: Promise.resolve(), again: false };
    flight.promise = (async () => {
      try {
        do {
          flight.again = false;
          await this.readOnce(path === "" ? null : path);
        } while (flight.again && this.flights.get(key) === flight);
      } finally {
        if (this.flights.get(key) === flight) this.flights.delete(key);
      }
    })();
    this.flights.set(key, flight);
    return flight.promise;
  }

  private async readOnce(path: string | null): Promise<void> {
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    try {
      if (path === null) {
        if (current()) this.set({ repo: null, status: null, hasRepo: false, isLoading: false, localError: null });
        return;
      }
      this.set({ isLoading: true, localError: null });
      const shown = this.state.repo;
      let found: { repo: GitRepoInfo; status: GitStatus | null } | null = null;
      if (shown && isUnder(path, shown.repoRoot)) {
        try {
          const status = await this.native.gitStatus({ repoRoot: shown.repoRoot });
          found = { repo: repoFromStatus(status, shown), status };
        } catch {
          // The repository may be gone or moved: look for the path's repository afresh.
        }
      }
      if (!found) {
        const snapshot = await this.native.gitPanelSnapshot({ cwd: path });
        if (!snapshot.repo) {
          if (current()) this.set({ repo: null, status: null, hasRepo: false, isLoading: false, localError: null });
          return;
        }
        found = { repo: snapshot.repo, status: snapshot.status };
      }
      // An answer that says what is shown keeps the shown object: nothing that follows the
      // status (the list, the explorer's colours) works again for a refresh that found nothing.
      const shownStatus = this.state.status;
      const status = found.status && shownStatus && sameJson(found.status, shownStatus) ? shownStatus : found.status;
      if (current()) this.set({ repo: found.repo, status, hasRepo: true, isLoading: false, localError: null });
    } catch (error) {
      if (current()) {
        this.set({ repo: null, status: null, hasRepo: false, isLoading: false, localError: errorText(error, UNKNOWN_ERROR) });
      }
    } finally {
      this.lastRefreshAt = this.now();
    }
  }

  /** Replaces the status with the update's result when there is one and it is a new object. */
  applyStatus(update: (status: GitStatus) => GitStatus): void {
    const { status } = this.state;
    if (!status) return;
    const next = update(status);
    if (next !== status) this.set({ status: next });
  }

  async runRemoteAction(kind: RemoteKind = "contextual"): Promise<RemoteResult> {
    const { repo, status } = this.state;
    if (!repo || !status) return { ok: false, action: null, blocked: "no-repo" };
    if (!status.upstream) return { ok: false, action: null, blocked: "missing-upstream" };
    let action: RemoteAction;
    if (kind !== "contextual") action = kind;
    else if (status.ahead > 0 && status.behind > 0) return { ok: false, action: null, blocked: "diverged" };
    else if (status.behind > 0) action = "pull";
    else if (status.ahead > 0) action = "push";
    else action = "fetch";

    this.set({ busyAction: action });
    try {
      if (action === "push") {
        await this.native.gitPush({ repoRoot: repo.repoRoot });
      } else {
        await this.native.gitFetch({ repoRoot: repo.repoRoot });
        if (action === "pull") await this.native.gitPullFfOnly({ repoRoot: repo.repoRoot });
      }
      this.set({ lastRemoteError: null });
      await this.refresh({ fresh: true });
      return { ok: true, action };
    } catch (error) {
      const text = errorText(error, UNKNOWN_ERROR);
      this.set({ lastRemoteError: text });
      await this.refresh({ fresh: true }).catch(() => {});
      return { ok: false, action, error: text };
    } finally {
      this.set({ busyAction: null });
    }
  }
}

/** What `useSourceControl` gives: the state, values derived from it and the operations. */
export interface SourceControl extends SourceControlState {
  changedCount: number;
  upstream: string | null;
  ahead: number;
  behind: number;
  refresh: (options?: RefreshOptions) => Promise<void>;
  applyStatus: (update: (status: GitStatus) => GitStatus) => void;
  runRemoteAction: (kind?: RemoteKind) => Promise<RemoteResult>;
}

export function deriveSourceControl(state: SourceControlState, controller: SourceControlController): SourceControl {
  return {
    ...state,
    changedCount: state.status?.changedFiles.length ?? 0,
    upstream: state.status?.upstream ?? state.repo?.upstream ?? null,
    ahead: state.status?.ahead ?? 0,
    behind: state.status?.behind ?? 0,
    refresh: (options) => controller.refresh(options),
    applyStatus: (update) => controller.applyStatus(update),
    runRemoteAction: (kind) => controller.runRemoteAction(kind),
  };
}
