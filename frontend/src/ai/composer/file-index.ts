// The "@" popover's list of workspace files: one listing per root, kept for 60 s, one request
// per root at a time.
import { native } from "../../lib/native";

export const FILE_INDEX_TTL_MS = 60_000;

export interface FileIndex {
  files: string[];
  truncated: boolean;
  at: number;
}

const cache = new Map<string, FileIndex>();
const running = new Map<string, Promise<FileIndex>>();

/** The cached listing of a root, when there is one (of any age). */
export const cachedFileIndex = (root: string): FileIndex | null => cache.get(root) ?? null;

/** A listing younger than 60 s, else a new one (shared with a request already running). */
export function fileIndex(root: string, now: () => number = Date.now): Promise<FileIndex> {
  const kept = cache.get(root);
  if (kept && now() - kept.at < FILE_INDEX_TTL_MS) return Promise.resolve(kept);
  const pending = running.get(root);
  if (pending) return pending;
  const request = native
    .fsListFiles({ root })
    .then((reply) => {
      const index = { files: reply.files, truncated: reply.truncated, at: now() };
      cache.set(root, index);
      return index;
    })
    .finally(() => running.delete(root));
  running.set(root, request);
  return request;
}

export function clearFileIndexCache(): void {
  cache.clear();
  running.clear();
}
