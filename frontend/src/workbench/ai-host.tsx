// Where the main window meets the AI dock: the live bridge onto its tabs and terminals, what loads
// at mount (the agent's detection, the keys, the model choice, the sessions), the dock's open state
// in the frame, the AI actions and the palette's "Ask Tavro", the selection popup, attaching files
// and the status bar's agent chip.
import { lazy, Suspense, useEffect } from "react";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import { type Action, registerActions, runAction, useShortcutLabel } from "../actions";
import { attentionStore } from "../ai/attention/store";
import { useAgentsStore } from "../ai/agents-store";
import { composerAvailableNow, useComposerAvailable } from "../ai/availability";
import { chatErrorSummary } from "../ai/chat-errors";
import { ATTACH_FILE_EVENT } from "../ai/composer/context";
import { useSnippetsStore } from "../ai/snippets";
import { useChatStore } from "../ai/chat-store";
import { dockCommitModel } from "../ai/commit-model";
import { createLiveBridge, NULL_LIVE_BRIDGE } from "../ai/live-bridge";
import { SelectionAskAi } from "../ai/SelectionAskAi";
import { native } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { EMPTY_API_KEYS, getAllApiKeys, getCompatKeys, onAiKeysChanged } from "../models/secrets";
import { cn } from "../lib/utils";
import {
  getLeafBuffer,
  leafBracketedPaste,
  leafHasForegroundProcess,
  leafShellAlive,
  onLeafReport,
  pasteIntoLeaf,
  parseLeafId,
  typeIntoLeaf,
  waitForPrompt,
  writeToLeaf,
} from "../terminal";
import { provideCommitModel } from "../source-control/commit-model";
import { provideAskAi } from "../terminal/blocks/ask-ai";
import { quoteForShell } from "../terminal/quote";
import { Spinner } from "../ui";
import { terminalShellFlavor } from "./frame/change-dir";
import { frameStore } from "./frame/frame-store";
import { useShellText } from "./frame/texts";
import { lifecycle } from "./lifecycle/lifecycle";
import { registerPaletteAsk } from "./palette/palette-store";
import { explorerRoot } from "./model/derive";
import { editorHandles, terminalHandles } from "./model/handles";
import { workbenchTabs } from "./model/store";


// A failed command's block asks the composer about it; the git panel writes commit messages with
// the dock's model.
provideAskAi({ useAvailable: useComposerAvailable, ask: (prompt) => useChatStore.getState().focusInput(prompt) });
provideCommitModel(dockCommitModel);

function openModelsSettings(): void {
  native.openSettingsWindow({ tab: "models" }).catch((error: unknown) => console.error("[tavro] open settings failed:", error));
}

function activeTab() {
  const { tabs, activeId } = workbenchTabs().getState();
  return tabs.find((t) => t.id === activeId);
}

/** What ask-about-selection takes: the active terminal pane's selection, or the active editor's. */
function currentSelection(): { text: string | null; source: "terminal" | "editor" } {
  const tab = activeTab();
  if (tab?.kind === "editor") return { text: editorHandles.get(tab.id)?.getSelection() ?? null, source: "editor" };
  if (tab?.kind === "terminal") return { text: terminalHandles.get(tab.activeLeafId)?.getSelection() ?? null, source: "terminal" };
  return { text: null, source: "terminal" };
}

const blank = (text: string | null | undefined) => !text || text.trim() === "";

export function toggleAi(): void {
  if (!composerAvailableNow()) return openModelsSettings();
  const chat = useChatStore.getState();
  if (chat.mini.open) chat.closeMini();
  else chat.focusInput(null);
}

export function askAboutSelection(): void {
  if (!composerAvailableNow()) return openModelsSettings();
  const { text, source } = currentSelection();
  const chat = useChatStore.getState();
  if (blank(text)) chat.focusInput(null);
  else chat.attachSelection(text!, source);
}

/** Runs once the dock's composer is on the page (the dock may have to open first). */
function withComposer(run: () => void): void {
  let frames = 0;
  const attempt = () => {
    if (document.querySelector("[data-ai-dock] [data-testid='ai-composer-input']") || frames++ > 60) run();
    else requestAnimationFrame(attempt);
  };
  attempt();
}

/** The explorer's "Attach to Agent": the composer reads the file. */
export function attachToAgent(path: string): void {
  if (!composerAvailableNow()) return openModelsSettings();
  useChatStore.getState().focusInput(null);
  withComposer(() => window.dispatchEvent(new CustomEvent(ATTACH_FILE_EVENT, { detail: path })));
}

/** The keyboard is in a terminal whose selection is blank: the ask key belongs to the terminal. */
function terminalKeepsAskKey(ev: KeyboardEvent): boolean {
  const target = ev.target instanceof Element ? ev.target : document.activeElement;
  const pane = target?.closest("[data-tavro-terminal]");
  if (!pane) return false;
  const leaf = parseLeafId(pane.getAttribute("data-tavro-terminal") ?? "");
  return leaf === null || blank(terminalHandles.get(leaf)?.getSelection());
}

function aiActions(): Action[] {
  return [
    {
      id: "ai.toggle",
      run: toggleAi,
      palette: { title: "commandPalette.cmd.ai_toggle", group: "AI", keywords: ["assistant", "chat", "agent"] },
    },
    {
      id: "ai.askSelection",
      run: askAboutSelection,
      passKey: terminalKeepsAskKey,
      palette: { title: "commandPalette.cmd.ai_askSelection", group: "AI", keywords: ["selection", "explain", "assistant", "chat"] },
    },
  ];
}

// ---- what loads at mount ---------------------------------------------------------------------------

/** Every store of the dock that loads once per window: the sessions, the personas, the snippets. */
export function hydrateDockStores(): void {
  void useChatStore.getState().hydrateSessions();
  void useAgentsStore.getState().hydrate();
  void useSnippetsStore.getState().hydrate();
}

let launchDecided = false;

/** Whether the agent's detection and the keys have come in once (the availability is settled). */
const settledStore = createStore<{ detected: boolean }>()(() => ({ detected: false }));

/**
 * Asks whether the agent is installed and signed in, and keeps the answer in the dock's store;
 * a failed detection changes nothing. Answers whether the agent is signed in.
 */
export async function detectClaude(): Promise<boolean> {
  try {
    const status = await native.claudeCodeDetect();
    const chat = useChatStore.getState();
    chat.setClaudeCodeAvailable(Boolean(status?.path));
    chat.setClaudeSignedIn(Boolean(status?.path) && status?.loggedIn === true);
  } catch {
    // Not installed or not answering: what was known stays.
  }
  return useChatStore.getState().claudeSignedIn;
}

/** Whether the agent's detection has answered once in this page. */
export function useClaudeDetected(): boolean {
  return useStore(settledStore, (s) => s.detected);
}


export function useAiSettled(): boolean {
  const detected = useStore(settledStore, (s) => s.detected);
  const keysLoaded = useChatStore((s) => s.keysLoaded);
  return detected && keysLoaded;
}

/**
 * Loads what the dock needs at the window's mount and keeps it current; answers the function that
 * stops listening.
 */
function startAiServices(): () => void {
  let detected = false;
  let stopped = false;
  const chat = () => useChatStore.getState();

  // Once the preferences, the keys and the detection are in: open the dock if asked to, once.
  const decideLaunch = () => {
    if (launchDecided || !detected || !chat().keysLoaded || !prefsStore.getState().hydrated) return;
    launchDecided = true;
    if (prefsStore.getState().aiDockOpenOnLaunch && composerAvailableNow()) chat().openMini();
  };

  detectClaude()
    .then(() => undefined)
    .finally(() => {
      detected = true;
      settledStore.setState({ detected: true });
      decideLaunch();
    });

  const loadKeys = () =>
    getAllApiKeys().then(
      (keys) => !stopped && chat().setApiKeys(keys),
      () => !stopped && chat().setApiKeys({ ...EMPTY_API_KEYS }),
    );
  const loadEndpointKeys = () => {
    const prefs = prefsStore.getState();
    if (!prefs.hydrated) return;
    void getCompatKeys(prefs.customEndpoints).then((keys) => !stopped && chat().setCustomEndpointKeys(keys));
  };
  void loadKeys().then(decideLaunch);
  const keysChanged = onAiKeysChanged(() => {
    void loadKeys();
    loadEndpointKeys();
  });

  const followPrefs = () => {
    const prefs = prefsStore.getState();
    if (!prefs.hydrated) return;
    // The stored default is the choice; setting it this way writes nothing back.
    if (chat().selectedModelId !== prefs.defaultModelId) useChatStore.setState({ selectedModelId: prefs.defaultModelId });
  };
  followPrefs();
  loadEndpointKeys();
  const stopPrefs = prefsStore.subscribe((now, before) => {
    if (!now.hydrated) return;
    if (!before.hydrated || now.defaultModelId !== before.defaultModelId) followPrefs();
    if (!before.hydrated || now.customEndpoints !== before.customEndpoints) loadEndpointKeys();
    if (!before.hydrated) decideLaunch();
  });

  hydrateDockStores();

  return () => {
    stopped = true;
    stopPrefs();
    keysChanged();
  };
}

/**
 * `claude` with the attention hooks for this run only: `--settings` names a file of ours that
 * holds just the hooks, so the user's ~/.claude/settings.json stays as the user left it.
 */
async function claudeCommandLine(): Promise<string> {
  try {
    const file = await native.agentHooksSettingsFile({ agent: "claude" });
    const word = quoteForShell(file, await terminalShellFlavor());
    if (word !== null) return `claude --settings ${word}`;
  } catch (err) {
    console.warn("[tavro] the delegated agent starts without attention hooks:", err);
  }
  return "claude";
}

// ---- the host --------------------------------------------------------------------------------------

const TEXT_FIELD = "input, textarea, select, [contenteditable=''], [contenteditable='true']";

/**
 * The window's side of the AI dock, for as long as the window lives. Mounted once by the main
 * window's page.
 */
export function useAiHost(): void {
  useEffect(() => {
    useChatStore.getState().setLive(
      createLiveBridge({
        tabs: () => workbenchTabs().getState(),
        explorerRoot: () => {
          const { tabs, activeId, lastTerminalCwd } = workbenchTabs().getState();
          const { startDir, homeDir } = lifecycle().store.getState();
          return explorerRoot({ tabs, activeId, lastTerminalCwd, startDir, homeDir });
        },
        startDir: () => lifecycle().store.getState().startDir ?? lifecycle().store.getState().launchDir,
        homeDir: () => lifecycle().store.getState().homeDir,
        terminal: (leaf) => {
          const handle = terminalHandles.get(leaf);
          if (!handle) return null;
          return {
            getBuffer: (lines) => handle.getBuffer(lines),
            focus: () => handle.focus(),
            paste: (text) => pasteIntoLeaf(leaf, text),
            bracketedPaste: () => leafBracketedPaste(leaf),
            write: (text) => handle.write(text),
            type: (text, submit) => typeIntoLeaf(leaf, text, { submit }),
          };
        },
        openPreview: (url) => void workbenchTabs().getState().newPreviewTab(url),
        newAgentTab: (cwd, title) => workbenchTabs().getState().newAgentTab(cwd, title),
        showPane: (tabId, leaf) => {
          workbenchTabs().getState().setActiveId(tabId);
          workbenchTabs().getState().focusPane(tabId, leaf);
        },
        hasForegroundProcess: (leaf) => leafHasForegroundProcess(leaf),
        writeToLeaf: (leaf, text) => writeToLeaf(leaf, text),
        runInLeaf: (leaf, command) => typeIntoLeaf(leaf, command, { submit: true }),
        screenText: (leaf) => getLeafBuffer(leaf, 60),
        onTerminalReport: (leaf, listener) => onLeafReport(leaf, listener),
        waitForPrompt: (leaf, timeoutMs) => waitForPrompt(leaf, timeoutMs),
        shellAlive: (leaf) => leafShellAlive(leaf),
        agentStarted: (leaf) => attentionStore.getState().sessions[leaf]?.agent === "claude",
        agentCommandLine: () => claudeCommandLine(),
      }),
    );
    const stop = startAiServices();
    const unregister = registerActions(aiActions());
    return () => {
      unregister();
      stop();
      useChatStore.getState().setLive(NULL_LIVE_BRIDGE);
    };
  }, []);

  // The frame's dock follows the store's, while someone can answer.
  const available = useComposerAvailable();
  const open = useChatStore((s) => s.mini.open);
  useEffect(() => frameStore().getState().setDockOpen(open && available), [open, available]);

  useEffect(() => {
    if (!available) return;
    return registerPaletteAsk((text) => {
      useChatStore.getState().openMini();
      void import("../ai/runtime").then((runtime) => runtime.sendMessage(text));
    });
  }, [available]);

  // Escape outside a text field closes the open dock (a dialog or the popup takes its own first).
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest(TEXT_FIELD) || (target instanceof HTMLElement && target.isContentEditable)) return;
      if (target?.closest("[role='dialog'], [role='menu'], [role='listbox']")) return;
      useChatStore.getState().closeMini();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
}

// The dock and the chat SDK behind it load as the dock first opens.
const AiDockPanel = lazy(() => import("../ai/panel").then((m) => ({ default: m.AiDockPanel })));

/** The dock's view in the frame. */
export function renderAiDock(open: boolean) {
  return (
    <Suspense fallback={null}>
      <AiDockPanel open={open} />
    </Suspense>
  );
}

/** The selection popup, while someone can answer. */
export function AiSelectionPopup() {
  const available = useComposerAvailable();
  const text = useShellText();
  const keyLabel = useShortcutLabel("ai.askSelection", "joined");
  if (!available) return null;
  return (
    <SelectionAskAi
      readSelection={() => currentSelection().text}
      ask={() => runAction("ai.askSelection")}
      keyLabel={keyLabel}
      label={text("frame.askTavro")}
    />
  );
}

/**
 * The status bar's view of the built-in agent: its step while it works, its error after a
 * failure; hidden while it is idle or waits for an approval (the dock shows that).
 */
export function AgentActivityChip() {
  const available = useComposerAvailable();
  const status = useChatStore((s) => s.agentMeta.status);
  const step = useChatStore((s) => s.agentMeta.step);
  const error = useChatStore((s) => s.agentMeta.error);
  const text = useShellText();
  if (!available) return null;
  const failed = status === "error" || (status === "idle" && error !== null);
  if (!failed && (status === "idle" || status === "awaiting-approval")) return null;
  // The hover text is the shown text in full (it may be cut to the chip's width), never the
  // error's raw text with its code.
  const shown = failed ? (error ? chatErrorSummary(error) : text("frame.aiError")) : step || text("frame.aiThinking");
  return (
    <button
      type="button"
      data-testid="agent-activity-chip"
      data-state={failed ? "error" : status}
      title={text("frame.aiLog")}
      onClick={() => useChatStore.getState().openMini()}
      className={cn(
        "inline-flex h-6 shrink-0 items-center gap-1.5 rounded px-1.5 hover:bg-accent",
        failed && "text-destructive",
      )}
    >
      {!failed && <Spinner className="size-3" label={text("frame.aiThinking")} />}
      <span className="max-w-[180px] truncate" title={failed ? shown : undefined}>
        {shown}
      </span>
    </button>
  );
}
