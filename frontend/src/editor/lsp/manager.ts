// Language-server sessions: which server serves a file, one native session per preset and
// project root shared by every editor of that project, idle shut-down and crash restarts.
import type { Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { useEffect, useState } from "react";
import { toast } from "../../lib/toast";
import { type LspActivationState, prefsStore } from "../../lib/prefs";
import { native } from "../../lib/native";
import { currentWorkspaceEnv } from "../../lib/workspace-store";
import { TavroLspClient } from "./client";
import { lspFileOpener } from "./file-opener";
import { formatDocumentAndWait, languageServerWithTransport, lspInteractions } from "./features";
import { presetForLanguage, rootMarkersOf, type ServerPreset, sessionKey } from "./presets";
import type { TextEdit } from "./protocol";
import { useLspStore } from "./store";
import { NativeLspTransport } from "./transport";
import { fileUriToPath, folderName, pathToFileUri } from "./uri";
import { applyOffsetEdits, toOffsetEdits } from "./workspace-edit";
import { Text } from "@codemirror/state";

export const IDLE_SHUTDOWN_MS = 180_000;
export const CRASH_WINDOW_MS = 300_000;
export const MAX_CRASHES = 3;
export const SHUTDOWN_TIMEOUT_MS = 2000;
export const MAX_SESSIONS_PER_PRESET = 4;
export const RESTART_DELAYS_MS = [2000, 10_000] as const;
export const EVICTABLE_AFTER_MS = 10_000;

interface LiveSession {
  key: string;
  preset: ServerPreset;
  root: string;
  client: TavroLspClient;
  transport: NativeLspTransport;
  refs: Map<string, number>;
  idleTimer: ReturnType<typeof setTimeout> | null;
  closing: boolean;
  bornAt: number;
}

const live = new Map<string, LiveSession>();
const starting = new Map<string, Promise<LiveSession | null>>();
const detecting = new Map<string, Promise<string | null>>();
const crashes = new Map<string, number[]>();

const store = () => useLspStore.getState();
const activation = (): Record<string, LspActivationState> => prefsStore.getState().lspActivation ?? {};
const customServers = () => prefsStore.getState().lspCustomServers ?? [];

// ---- detection -------------------------------------------------------------------------------

/** What a detection is kept under: the command, and the project root it was asked for. */
export function detectionKey(command: string, root: string | null): string {
  return root ? `${command}\u0000${root}` : command;
}

/**
 * The server program: on PATH, or (given the project root) in the project's own
 * node_modules/.bin. One answer per command and root, asked once.
 */
export function detectServer(command: string, root: string | null = null): Promise<string | null> {
  const key = detectionKey(command, root);
  const known = store().detected;
  if (Object.hasOwn(known, key)) return Promise.resolve(known[key] ?? null);
  let running = detecting.get(key);
  if (!running) {
    running = native
      .lspDetect({ command, root })
      .catch(() => null)
      .then((value) => {
        store().setDetected(key, value ?? null);
        detecting.delete(key);
        return value ?? null;
      });
    detecting.set(key, running);
  }
  return running;
}

/** Forgets what was found for the command, on PATH and in every project, and looks again. */
export function redetectServer(command: string, root: string | null = null): Promise<string | null> {
  for (const key of [...detecting.keys()]) if (key === command || key.startsWith(`${command}\u0000`)) detecting.delete(key);
  store().clearDetected(command);
  return detectServer(command, root);
}

/** The project root a preset's server would run in for a file, or null. */
export async function projectRoot(preset: ServerPreset, filePath: string): Promise<string | null> {
  try {
    return await native.lspResolveRoot({ path: filePath, markers: rootMarkersOf(preset) });
  } catch {
    return null;
  }
}

// ---- crash record ----------------------------------------------------------------------------

function recordCrash(key: string): void {
  crashes.set(key, [...(crashes.get(key) ?? []), Date.now()]);
}

function isCrashLimited(key: string): boolean {
  const now = Date.now();
  const recent = (crashes.get(key) ?? []).filter((t) => now - t < CRASH_WINDOW_MS);
  crashes.set(key, recent);
  return recent.length >= MAX_CRASHES;
}

const tail = (text: string) => text.slice(-300);

// ---- sessions --------------------------------------------------------------------------------

function startSession(key: string, preset: ServerPreset, root: string): Promise<LiveSession | null> {
  const existing = live.get(key);
  if (existing) return Promise.resolve(existing);
  let running = starting.get(key);
  if (running) return running;
  running = (async () => {
    store().upsertSession({ key, presetId: preset.id, root, status: "starting" });
    if (TavroLspClient.hostPid === null) TavroLspClient.hostPid = await native.lspHostPid().catch(() => null);
    const transport = new NativeLspTransport();
    try {
      await transport.start({
        command: preset.command,
        args: preset.args,
        root,
        ...(preset.env ? { env: preset.env } : {}),
        ...(preset.maxMemoryMb !== undefined ? { maxMemoryMb: preset.maxMemoryMb } : {}),
      });
    } catch (err) {
      recordCrash(key);
      store().removeSession(key, preset.id);
      toast.error(`${preset.name} language server failed to start`, { description: String(err) });
      return null;
    }
    const rootUri = pathToFileUri(root);
    const client = new TavroLspClient({
      transport,
      rootUri,
      workspaceFolders: [{ uri: rootUri, name: folderName(root) }],
      documentUri: rootUri,
      languageId: "",
      initializationOptions: preset.initializationOptions,
      onClose: () => handleSessionClosed(key),
      onError: (error) => console.error(`[lsp:${preset.id}]`, error),
    });
    const session: LiveSession = { key, preset, root, client, transport, refs: new Map(), idleTimer: null, closing: false, bornAt: Date.now() };
    live.set(key, session);
    if (transport.exitInfo) {
      handleSessionClosed(key);
      return null;
    }
    void client.initializePromise.then(() => {
      if (live.get(key) !== session) return;
      store().clearFailed(preset.id);
      store().upsertSession({ key, presetId: preset.id, root, status: "running" });
    });
    return session;
  })().finally(() => starting.delete(key));
  starting.set(key, running);
  return running;
}

function releaseDocument(session: LiveSession, uri: string): void {
  const held = session.refs.get(uri) ?? 0;
  if (held > 1) {
    session.refs.set(uri, held - 1);
    return;
  }
  session.refs.delete(uri);
  if (!session.closing) session.client.textDocumentDidClose(uri);
  if (session.refs.size === 0 && !session.closing) {
    session.idleTimer = setTimeout(() => void shutdownSession(session), IDLE_SHUTDOWN_MS);
  }
}

async function shutdownSession(session: LiveSession): Promise<void> {
  if (session.closing) return;
  session.closing = true;
  if (session.idleTimer) clearTimeout(session.idleTimer);
  session.idleTimer = null;
  live.delete(session.key);
  store().removeSession(session.key, session.preset.id);
  await session.client.shutdownGracefully(SHUTDOWN_TIMEOUT_MS);
  session.transport.close();
}

function handleSessionClosed(key: string): void {
  const session = live.get(key);
  if (!session || session.closing) return;
  session.closing = true;
  if (session.idleTimer) clearTimeout(session.idleTimer);
  recordCrash(key);
  live.delete(key);
  session.client.close();
  store().removeSessionQuiet(key);
  const { preset } = session;
  const info = session.transport.exitInfo;
  if (info?.reason) {
    const now = Date.now();
    crashes.set(key, [now, now, now]);
    store().setFailed(preset.id, info.reason);
    toast.error(`${preset.name} language server stopped`, { description: info.reason });
    return;
  }
  const stderr = info?.stderrTail ?? "";
  if (isCrashLimited(key)) {
    store().setFailed(preset.id, stderr ? tail(stderr) : "The server kept crashing.");
    toast.error(`${preset.name} language server keeps crashing`, { description: stderr ? tail(stderr) : "Giving up for this workspace." });
    return;
  }
  if (stderr) toast.error(`${preset.name} language server exited`, { description: tail(stderr) });
  const count = crashes.get(key)?.length ?? 1;
  setTimeout(() => store().bumpGeneration(preset.id), count <= 1 ? RESTART_DELAYS_MS[0] : RESTART_DELAYS_MS[1]);
}

export async function shutdownPresetSessions(presetId: string): Promise<void> {
  const sessions = [...live.values()].filter((s) => s.preset.id === presetId);
  await Promise.all(sessions.map((s) => shutdownSession(s)));
  for (const key of [...crashes.keys()]) if (key.startsWith(`${presetId}\u0000`)) crashes.delete(key);
}

export async function restartPreset(presetId: string): Promise<void> {
  await shutdownPresetSessions(presetId);
  store().clearFailed(presetId);
  store().bumpGeneration(presetId);
}

// Disabling a preset ends its sessions.
let watching = false;
function watchActivation(): void {
  if (watching) return;
  watching = true;
  prefsStore.subscribe((state, previous) => {
    if (state.lspActivation === previous.lspActivation) return;
    const enabled = state.lspActivation ?? {};
    const presets = new Set([...live.values()].map((s) => s.preset.id));
    for (const id of presets) if (enabled[id] !== "enabled") void shutdownPresetSessions(id);
  });
}

// ---- edits to files that no editor of the session shows ---------------------------------------

/** Applies a rename's edits to a file on disk; open editors of it reload (the source is not "editor"). */
async function applyEditsToFile(uri: string, edits: TextEdit[]): Promise<void> {
  const path = fileUriToPath(uri);
  if (!path) return;
  const file = await native.fsReadFile({ path });
  if (file.kind !== "text") return;
  const doc = Text.of(file.content.split(/\r\n|\r|\n/));
  // Offsets of Text count one unit per line break; map them back onto the raw text.
  const next = applyOffsetEdits(doc.toString(), toOffsetEdits(doc, edits));
  const lineBreak = file.content.includes("\r\n") ? "\r\n" : "\n";
  // Open editors of the file take the write up by its source.
  const content = lineBreak === "\n" ? next : next.replace(/\n/g, lineBreak);
  await native.fsWriteFile({ path, content, source: "lsp-rename" });
}

// ---- for the editor --------------------------------------------------------------------------

export interface LspHolder {
  extension: Extension;
  release: () => void;
}

export async function acquireLanguageServer(filePath: string, languageKey: string): Promise<LspHolder | null> {
  watchActivation();
  if (currentWorkspaceEnv().kind !== "local") return null;
  const preset = presetForLanguage(languageKey, customServers());
  if (!preset || activation()[preset.id] !== "enabled") return null;
  // The root first: a project may bring its own server in node_modules/.bin.
  const root = await projectRoot(preset, filePath);
  if (!root) return null;
  if (!(await detectServer(preset.command, root))) return null;
  const key = sessionKey(preset.id, root);
  if (isCrashLimited(key)) return null;
  if (!live.has(key)) {
    const ofPreset = [...live.values()].filter((s) => s.preset.id === preset.id);
    if (ofPreset.length >= MAX_SESSIONS_PER_PRESET) {
      console.warn(`[lsp] session cap reached for ${preset.id}, skipping ${root}`);
      return null;
    }
    for (const s of ofPreset) if (s.refs.size === 0 && !s.closing && Date.now() - s.bornAt > EVICTABLE_AFTER_MS) void shutdownSession(s);
  }
  const session = live.get(key) ?? (await startSession(key, preset, root));
  if (!session) return null;
  const documentUri = pathToFileUri(filePath);
  const languageId = preset.languages[languageKey] ?? languageKey;
  const rootUri = pathToFileUri(root);
  const extension: Extension = [
    lspInteractions({
      client: session.client,
      documentUri,
      onExternal: (uri, line) => {
        const path = fileUriToPath(uri);
        if (path) lspFileOpener()?.openFile(path, line);
      },
      onExternalEdits: (uri, edits) => applyEditsToFile(uri, edits),
    }),
    languageServerWithTransport({
      client: session.client,
      transport: session.transport,
      rootUri,
      workspaceFolders: [{ uri: rootUri, name: folderName(root) }],
      documentUri,
      languageId,
      allowHTMLContent: false,
      synchronizationMethod: "incremental",
    }),
  ];
  if (session.idleTimer) clearTimeout(session.idleTimer);
  session.idleTimer = null;
  session.refs.set(documentUri, (session.refs.get(documentUri) ?? 0) + 1);
  let released = false;
  return {
    extension,
    release: () => {
      if (released) return;
      released = true;
      releaseDocument(session, documentUri);
    },
  };
}

export function useLspExtension(filePath: string, languageKey: string, ready: boolean): Extension | null {
  const [extension, setExtension] = useState<Extension | null>(null);
  const custom = prefsStore((s) => s.lspCustomServers);
  const preset = languageKey ? presetForLanguage(languageKey, custom) : null;
  const state = prefsStore((s) => (preset ? s.lspActivation?.[preset.id] : undefined));
  const generation = useLspStore((s) => (preset ? (s.generations[preset.id] ?? 0) : 0));
  useEffect(() => {
    if (!ready || !languageKey || !preset || state !== "enabled") {
      setExtension(null);
      return;
    }
    let current = true;
    let holder: LspHolder | null = null;
    acquireLanguageServer(filePath, languageKey)
      .then((h) => {
        if (!current) {
          h?.release();
          return;
        }
        holder = h;
        setExtension(h ? h.extension : null);
      })
      .catch((err: unknown) => console.error("[lsp] acquire failed", err));
    return () => {
      current = false;
      holder?.release();
      setExtension(null);
    };
  }, [filePath, languageKey, ready, preset?.id, state, generation]);
  return extension;
}

export async function formatWithLanguageServer(view: EditorView): Promise<void> {
  if (live.size === 0) return;
  await formatDocumentAndWait(view);
}

export function notifyDocumentSaved(path: string): void {
  const uri = pathToFileUri(path);
  for (const session of live.values()) {
    if (!session.closing && session.refs.has(uri)) session.client.textDocumentDidSave(uri);
  }
}

/** Test hooks: the live sessions' keys and a full reset. */
export const lspManagerForTests = {
  liveKeys: () => [...live.keys()],
  reset: () => {
    for (const s of live.values()) if (s.idleTimer) clearTimeout(s.idleTimer);
    live.clear();
    starting.clear();
    detecting.clear();
    crashes.clear();
  },
};
