// The commits of the history view, loaded a page at a time, and the changed files of the
// commits the user opens (the last 16 kept). Every page continues the walk the first page
// began: from the same first commit, past the commits already read. A page that started below
// the last commit shown would follow its first parent only and skip merged side branches.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { GitCommitFile, GitCommitSummary } from "../../lib/git-types";
import { native } from "../../lib/native";
import { errorText } from "../../lib/utils";

export const PAGE_SIZE = 30;
export const FILES_CACHE_SIZE = 16;

export type LoadState = "idle" | "initial" | "more" | "error";

export type FilesEntry = { state: "loading" } | { state: "loaded"; files: GitCommitFile[] } | { state: "error"; message: string };

export interface HistoryState {
  commits: GitCommitSummary[];
  load: LoadState;
  error: string | null;
  ended: boolean;
  /** Changed files by commit, oldest first. */
  files: ReadonlyMap<string, FilesEntry>;
}

export class HistoryLoader {
  readonly store: StoreApi<HistoryState> = createStore<HistoryState>()(() => ({
    commits: [],
    load: "idle",
    error: null,
    ended: false,
    files: new Map(),
  }));
  private generation = 0;
  private readonly filesInFlight = new Set<string>();
  /** The first commit of the walk and how many commits of it were read so far. */
  private walk: { from: string; read: number } | null = null;

  constructor(private readonly repoRoot: string) {}

  get state(): HistoryState {
    return this.store.getState();
  }

  /** Empties everything and loads the first page again. */
  async loadFirst(): Promise<void> {
    const generation = ++this.generation;
    this.filesInFlight.clear();
    this.walk = null;
    this.store.setState({ commits: [], load: "initial", error: null, ended: false, files: new Map() });
    try {
      const page = await native.gitLog({ repoRoot: this.repoRoot, limit: PAGE_SIZE });
      if (generation !== this.generation) return;
      this.walk = page[0] ? { from: page[0].sha, read: page.length } : null;
      const seen = new Set<string>();
      const commits = page.filter((c) => !seen.has(c.sha) && (seen.add(c.sha), true));
      this.store.setState({ commits, load: "idle", ended: page.length < PAGE_SIZE });
    } catch (error) {
      if (generation === this.generation) this.store.setState({ load: "error", error: errorText(error) });
    }
  }

  /** The next page, when none loads, the end is not reached and nothing failed. */
  async loadMore(): Promise<void> {
    const { load, ended } = this.state;
    const walk = this.walk;
    if (load !== "idle" || ended || !walk) return;
    const generation = this.generation;
    this.store.setState({ load: "more" });
    try {
      const page = await native.gitLog({ repoRoot: this.repoRoot, limit: PAGE_SIZE, fromSha: walk.from, skip: walk.read });
      if (generation !== this.generation) return;
      walk.read += page.length;
      const current = this.state.commits;
      const seen = new Set(current.map((c) => c.sha));
      const added = page.filter((c) => !seen.has(c.sha) && (seen.add(c.sha), true));
      this.store.setState({ commits: added.length > 0 ? [...current, ...added] : current, load: "idle", ended: page.length < PAGE_SIZE });
    } catch (error) {
      if (generation === this.generation) this.store.setState({ load: "error", error: errorText(error, "Failed to load more") });
    }
  }

  /** After a failed next page: back to idle and try again. */
  retryMore(): Promise<void> {
    if (this.state.load === "error") this.store.setState({ load: "idle", error: null });
    return this.loadMore();
  }

  async loadFiles(sha: string): Promise<void> {
    const entry = this.state.files.get(sha);
    if (this.filesInFlight.has(sha) || entry?.state === "loaded") return;
    const generation = this.generation;
    this.filesInFlight.add(sha);
    this.setFiles(sha, { state: "loading" });
    try {
      const files = await native.gitCommitFiles({ repoRoot: this.repoRoot, sha });
      if (generation === this.generation) this.setFiles(sha, { state: "loaded", files });
    } catch (error) {
      if (generation === this.generation) this.setFiles(sha, { state: "error", message: errorText(error) });
    } finally {
      if (generation === this.generation) this.filesInFlight.delete(sha);
    }
  }

  private setFiles(sha: string, entry: FilesEntry): void {
    const files = new Map(this.state.files);
    files.delete(sha);
    files.set(sha, entry);
    if (entry.state === "loaded") {
      for (const key of files.keys()) {
        if (files.size <= FILES_CACHE_SIZE) break;
        if (key !== sha) files.delete(key);
      }
    }
    this.store.setState({ files });
  }
}
