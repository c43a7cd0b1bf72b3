// The update check. Everything from a release feed is untrusted: the version is accepted only when
// it parses as one, the release notes are shown as plain text, and the product's own build
// settings (never the feed) say where the releases page is. Without an update source the check
// says so and touches no network.
import { Channel } from "../ipc";
import { buildSettings } from "../lib/build-settings";
import { nativeApp, nativeProcess, nativeUpdater, type UpdaterProgress } from "../lib/native-plugins";
import { isLinux } from "../lib/platform";
import { formatVersion, isNewerVersion, parseVersion } from "./version";

export const LAST_CHECK_KEY = "tavro:updater:last-check";
export const CHECK_INTERVAL_MS = 1_800_000;
/** The native updater's answer when the build names no feed. */
export const NO_UPDATE_SOURCE = "No update source is configured for this build";
/** Release notes longer than this are cut: they are only read by a person. */
const NOTES_LIMIT = 20_000;
/** A release answer larger than this is not a release answer. */
const ANSWER_LIMIT = 1_000_000;

export interface PendingUpdate {
  version: string;
  body: string;
}

export interface ManualUpdate {
  version: string;
  currentVersion: string;
  body: string;
}

export type UpdateStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  /** The build names no update source: nothing to check, and nothing is wrong. */
  | { kind: "unconfigured" }
  | { kind: "available"; update: PendingUpdate }
  | { kind: "manual-available"; info: ManualUpdate }
  | { kind: "uptodate" }
  | { kind: "downloading"; downloaded: number; contentLength: number | null }
  | { kind: "ready" }
  | { kind: "error"; message: string };

/** A release feed's answer that cannot be used. */
export class ReleaseFeedError extends Error {}

/** What the check needs from outside; the real ones by default, tests pass their own. */
export interface UpdaterDeps {
  linux: boolean;
  releaseApiUrl: string;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  appVersion: () => Promise<string>;
  pluginCheck: () => Promise<unknown>;
  pluginInstall: (onProgress: (p: UpdaterProgress) => void) => Promise<unknown>;
  restart: () => Promise<unknown>;
  now: () => number;
  storage: () => Pick<Storage, "getItem" | "setItem"> | null;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const defaultUpdaterDeps: UpdaterDeps = {
  linux: isLinux,
  releaseApiUrl: buildSettings.releaseApiUrl,
  fetch: (url, init) => globalThis.fetch(url, init),
  appVersion: () => nativeApp.version(),
  pluginCheck: () => nativeUpdater.check(),
  pluginInstall: (onProgress) => nativeUpdater.downloadAndInstall(new Channel<UpdaterProgress>(onProgress)),
  restart: () => nativeProcess.restart(),
  now: () => Date.now(),
  storage: pageStorage,
};

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function notes(value: unknown): string {
  return typeof value === "string" ? value.slice(0, NOTES_LIMIT) : "";
}

/** The latest release from the release API: newer than the app, or null. */
export async function lookUpRelease(deps: Pick<UpdaterDeps, "releaseApiUrl" | "fetch" | "appVersion">): Promise<ManualUpdate | null> {
  const [response, current] = await Promise.all([
    deps.fetch(deps.releaseApiUrl, {
      headers: { Accept: "application/vnd.github+json" },
      cache: "no-store",
      credentials: "omit",
      redirect: "follow",
    }),
    deps.appVersion(),
  ]);
  if (!response.ok) throw new ReleaseFeedError(`GitHub API ${response.status}`);
  const text = await response.text();
  if (text.length > ANSWER_LIMIT) throw new ReleaseFeedError("The release answer is too large");
  let release: unknown;
  try {
    release = JSON.parse(text);
  } catch {
    throw new ReleaseFeedError("The release answer is not JSON");
  }
  if (!isRecord(release)) throw new ReleaseFeedError("The release answer is not a release");
  const version = parseVersion(release.tag_name);
  if (!version) throw new ReleaseFeedError("The release names no valid version");
  const shown = formatVersion(version);
  if (!isNewerVersion(shown, current)) return null;
  return { version: shown, currentVersion: current, body: notes(release.body) };
}

/** The native updater's pending update (other platforms), checked the same way. */
function pendingFrom(value: unknown): PendingUpdate | null {
  if (value === null || value === undefined) return null;
  if (!isRecord(value)) throw new ReleaseFeedError("The update answer is not an update");
  const version = parseVersion(value.version);
  if (!version) throw new ReleaseFeedError("The update names no valid version");
  return { version: formatVersion(version), body: notes(value.body) };
}

/** Runs checks and installs for one user of the updater; `onStatus` hears every change. */
export class Updater {
  status: UpdateStatus = { kind: "idle" };

  constructor(
    private readonly onStatus: (status: UpdateStatus) => void,
    private readonly deps: UpdaterDeps = defaultUpdaterDeps,
  ) {}

  private set(status: UpdateStatus): void {
    this.status = status;
    this.onStatus(status);
  }

  private lastCheck(): number {
    try {
      const value = Number(this.deps.storage()?.getItem(LAST_CHECK_KEY) ?? "0");
      return Number.isFinite(value) ? value : 0;
    } catch {
      return 0;
    }
  }

  private noteUpToDate(): void {
    try {
      this.deps.storage()?.setItem(LAST_CHECK_KEY, String(this.deps.now()));
    } catch {
      // The next start checks again.
    }
  }

  async check({ manual = false }: { manual?: boolean } = {}): Promise<void> {
    if (!manual && this.deps.now() - this.lastCheck() < CHECK_INTERVAL_MS) return;
    if (this.deps.linux && this.deps.releaseApiUrl === "") {
      this.set({ kind: "unconfigured" });
      return;
    }
    this.set({ kind: "checking" });
    try {
      if (this.deps.linux) {
        const info = await lookUpRelease(this.deps);
        if (info) return this.set({ kind: "manual-available", info });
      } else {
        const update = pendingFrom(await this.deps.pluginCheck());
        if (update) return this.set({ kind: "available", update });
      }
      this.noteUpToDate();
      this.set({ kind: "uptodate" });
    } catch (error) {
      const message = errorText(error);
      this.set(message === NO_UPDATE_SOURCE ? { kind: "unconfigured" } : { kind: "error", message });
    }
  }

  async install(): Promise<void> {
    if (this.status.kind !== "available") return;
    this.set({ kind: "downloading", downloaded: 0, contentLength: null });
    try {
      await this.deps.pluginInstall((p) => {
        const s = this.status;
        if (p.event === "Started") {
          const length = p.data.contentLength;
          this.set({ kind: "downloading", downloaded: 0, contentLength: typeof length === "number" ? length : null });
        } else if (p.event === "Progress" && s.kind === "downloading") {
          this.set({ ...s, downloaded: s.downloaded + p.data.chunkLength });
        } else if (p.event === "Finished") {
          this.set({ kind: "ready" });
        }
      });
      await this.deps.restart();
    } catch (error) {
      this.set({ kind: "error", message: errorText(error) });
    }
  }

  dismiss(): void {
    this.set({ kind: "idle" });
  }
}

/** A download size: "512 B", "1.5 KB", "12.3 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The download's percentage, whole, at most 100; null while the length is unknown. */
export function downloadPercent(downloaded: number, contentLength: number | null): number | null {
  if (!contentLength) return null;
  return Math.round(Math.min(100, (downloaded / contentLength) * 100));
}
