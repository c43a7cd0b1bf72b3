// The last few loaded comparisons of the window, shared by every diff tab, so that switching back
// to a tab shows it at once; two requests for one comparison share one native call. The panel
// drops the entries of files it changes.
import type { GitDiffContent } from "../../lib/git-types";
import { native } from "../../lib/native";
import { currentWorkspaceEnvKey } from "../../lib/workspace-store";

export const DIFF_CACHE_SIZE = 6;

const loaded = new Map<string, GitDiffContent>();
const inFlight = new Map<string, Promise<GitDiffContent>>();

export function workingKey(repoRoot: string, mode: string, path: string): string {
  return `${currentWorkspaceEnvKey()}|${repoRoot}|w|${mode}|${path}`;
}

export function commitKey(repoRoot: string, sha: string, path: string): string {
  return `${currentWorkspaceEnvKey()}|${repoRoot}|c|${sha}|${path}`;
}

/** A loaded comparison, made the newest entry. */
export function getCached(key: string): GitDiffContent | undefined {
  const hit = loaded.get(key);
  if (hit === undefined) return undefined;
  loaded.delete(key);
  loaded.set(key, hit);
  return hit;
}

function store(key: string, value: GitDiffContent): void {
  loaded.delete(key);
  loaded.set(key, value);
  while (loaded.size > DIFF_CACHE_SIZE) {
    const oldest = loaded.keys().next().value;
    if (oldest === undefined) break;
    loaded.delete(oldest);
  }
}

function load(key: string, call: () => Promise<GitDiffContent>): Promise<GitDiffContent> {
  const running = inFlight.get(key);
  if (running) return running;
  const promise = call().then(
    (value) => {
      // A drop while the call ran means the answer may already be out of date: hand it to the
      // waiting view, but do not keep it.
      if (inFlight.get(key) === promise) store(key, value);
      return value;
    },
  );
  inFlight.set(key, promise);
  const forget = () => {
    if (inFlight.get(key) === promise) inFlight.delete(key);
  };
  promise.then(forget, forget);
  return promise;
}

export function loadWorkingDiff(repoRoot: string, path: string, mode: string, originalPath: string | null): Promise<GitDiffContent> {
  return load(workingKey(repoRoot, mode, path), () => native.gitDiffContent({ repoRoot, path, staged: mode === "+", originalPath }));
}

export function loadCommitDiff(repoRoot: string, sha: string, path: string, originalPath: string | null): Promise<GitDiffContent> {
  return load(commitKey(repoRoot, sha, path), () => native.gitCommitFileDiff({ repoRoot, sha, path, originalPath }));
}

export function dropKey(key: string): void {
  loaded.delete(key);
  inFlight.delete(key);
}

/** Both modes of a working-tree path. */
export function dropPath(repoRoot: string, path: string): void {
  dropKey(workingKey(repoRoot, "+", path));
  dropKey(workingKey(repoRoot, "-", path));
}

export function dropRepo(repoRoot: string): void {
  const prefix = `${currentWorkspaceEnvKey()}|${repoRoot}|`;
  for (const map of [loaded, inFlight]) for (const key of [...map.keys()]) if (key.startsWith(prefix)) map.delete(key);
}

/** Empties the cache (tests). */
export function clearDiffCache(): void {
  loaded.clear();
  inFlight.clear();
}
