// The main window's page: the frame around the workbench of tabs, spaces and terminal panes.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { actionRegistry, currentOverrides, installShortcutListener, registerActions, useShortcutLabel } from "../actions";
import { APP_NAME } from "../lib/app-info";
import { useWorkspaceMonoFont, useZoom } from "../appearance";
import { useT } from "../i18n";
import { native } from "../lib/native";
import { isMac } from "../lib/platform";
import { prefsStore } from "../lib/prefs";
import { parseWorkspaceEnvKey, type WorkspaceEnv, workspaceStore } from "../lib/workspace-store";
import { ThemeProvider, useThemeFileBridge } from "../theme";
import { lazyView, setFocusReturn, TooltipProvider } from "../ui";
import { blockActions, holdKeysFor } from "../terminal";
import { AgentRunBridge } from "../ai/agent-run-bridge";
import { useChatStore } from "../ai/chat-store";
import { useComposerAvailable } from "../ai/availability";
import { useFolderTrust } from "../lib/folder-trust";
import { AiComposerProvider } from "../ai/composer/context";
import { AgentActivityChip, AiSelectionPopup, renderAiDock, useAiHost, useAiSettled } from "./ai-host";
import { AttentionBell } from "./frame/AttentionBell";
import { useAttentionCentre } from "./attention-host";
import { activeTerminalLeaf } from "./frame/change-dir";
import { MainFrame } from "./frame/MainFrame";
import { useWindowTitle } from "./frame/use-window-title";
import { lifecycle, useLifecycle } from "./lifecycle/lifecycle";
import { requestWindowClose } from "./lifecycle/window-deps";
import { openGitHistory, SourceControlSidebar, useGitLayers, useWindowSourceControl } from "./source-control-host";
import { ExplorerSidebar, useExplorerActions, useExplorerRoot } from "./explorer-host";
import { useHistoryPalette } from "./history-host";
import { usePalette } from "./palette/palette-store";
import { type RunningSpaces, SpaceSwitcher, spacesStore, startSpaces, useSpaces } from "./spaces";
import { ContentHost, FileTabStrip, QuickTabSwitcher, TabBar, TerminalHost } from "./tabs";
import { TerminalFileDrop } from "./TerminalFileDrop";
import { UpdateDialog } from "./update/UpdateCheck";
import { WhatsNewDialog } from "./update/WhatsNewDialog";
import { createWorkbenchActions, editorActions, spaceSwitchActions, tabSwitchActions } from "./workbench-actions";
import { explorerRoot, newTerminalDir } from "./model/derive";
import { useEditorDiskSync } from "./model/editor-sync";
import { editorHandles, forgetTab, previewHandles, terminalHandles } from "./model/handles";
import { previewActions } from "./preview/actions";
import { newFileDialogStore, useNewFileDialogOpen } from "./model/new-file-dialog-store";
import { openPath, openPathAtLine } from "./model/open-path";
import { setLspFileOpener } from "../editor/lsp/file-opener";
import { DiagnosticsBadge } from "../editor/DiagnosticsBadge";
import type { MarkdownStackProps } from "../editor/markdown/MarkdownStack";
import { useWorkbenchTabs, workbenchTabs } from "./model/store";
import type { LeafId } from "../panes/types";

const EditorStack = lazy(() => import("../editor/EditorStack").then((m) => ({ default: m.EditorStack })));
// The language server's pill belongs to an open editor: it loads with the editor.
const LspStatusPill = lazy(() => import("../editor/lsp/LspStatusPill").then((m) => ({ default: m.LspStatusPill })));
const PreviewHost = lazy(() => import("./preview/PreviewHost").then((m) => ({ default: m.PreviewHost })));
const AiDiffStack = lazy(() => import("../ai/review/AiDiffStack").then((m) => ({ default: m.AiDiffStack })));
// The rendered Markdown shows fenced code in the chat's code cards.
const MarkdownStack = lazy(() =>
  Promise.all([import("../editor/markdown/MarkdownStack"), import("../ai/messages/code-card")]).then(([m, { CodeCard }]) => ({
    default: (props: Omit<MarkdownStackProps, "CodeCard">) => <m.MarkdownStack {...props} CodeCard={CodeCard} />,
  })),
);

/** Keys typed while a dialog's code loads wait for its first field, as if it had opened at once. */
function holdKeysForDialog(): void {
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  holdKeysFor(null);
}

// Views the first frame does not draw: each loads when it is first wanted.
const CommandPalette = lazyView(() => import("./palette/CommandPalette").then((m) => m.CommandPalette), { whileLoading: holdKeysForDialog });
const CloseDialogs = lazyView(() => import("./lifecycle/CloseDialogs").then((m) => m.CloseDialogs), { whileLoading: holdKeysForDialog });
const FolderTrustDialog = lazyView(() => import("../ai/trust/FolderTrustDialog").then((m) => m.FolderTrustDialog), { whileLoading: holdKeysForDialog });
// The welcome checklist, for as long as the user has not put it away for good.
const GettingStarted = lazyView(() => import("./onboarding/GettingStarted").then((m) => m.GettingStarted));
const NewFileDialog = lazyView(() => import("./model/NewFileDialog").then((m) => m.NewFileDialog), { whileLoading: holdKeysForDialog });

let spacesStart: Promise<{ running: RunningSpaces; booted: Promise<void> }> | null = null;

/**
 * Once per page: preferences start loading, the home folder and start directory are asked for,
 * and once they are known the saved spaces and tabs are restored.
 */
function startWindowState(): Promise<RunningSpaces> {
  return startSpacesOnce().then((s) => s.running);
}

/**
 * Settles once the saved spaces and tabs are restored (or their restore failed). The page waits
 * for it before its first render: the active terminal's pane then mounts in that render, not in
 * a later one after the restore's round trips have queued behind the first render's work.
 */
export function windowStateRestored(): Promise<void> {
  return startSpacesOnce().then((s) => s.booted);
}

function startSpacesOnce(): Promise<{ running: RunningSpaces; booted: Promise<void> }> {
  spacesStart ??= (async () => {
    const prefsLoaded = prefsStore.getState().init().catch(() => {});
    const life = lifecycle();
    await life.loadDirectories();
    const { startDir, homeDir } = life.store.getState();
    return startSpaces({
      startDir,
      homeDir,
      waitForPrefs: () => prefsLoaded,
      defaultEnv: () => parseWorkspaceEnvKey(prefsStore.getState().defaultWorkspaceEnv),
      adoptEnv: (env) => life.adoptWorkspaceEnv(env),
      authorize: (path) => native.workspaceAuthorize({ path }),
      currentEnv: () => workspaceStore.getState().env,
      currentHomeDir: () => life.store.getState().homeDir,
    });
  })();
  return spacesStart;
}

function terminalDir(): string | null {
  const { tabs, activeId, lastTerminalCwd } = workbenchTabs().getState();
  const { startDir, homeDir } = lifecycle().store.getState();
  return newTerminalDir({ tabs, activeId, lastTerminalCwd, startDir, homeDir });
}

function openSettings(tab: string | null): void {
  native.openSettingsWindow({ tab }).catch((error: unknown) => console.error("[tavro] open settings failed:", error));
}

/**
 * The window's keyboard and palette: the dispatcher, the workbench's own actions and one palette
 * entry per space. Features with views of their own register their actions themselves.
 */
function useWorkbenchActions(spaces: RunningSpaces | null): void {
  const t = useT();
  const spacesRef = useRef(spaces);
  spacesRef.current = spaces;

  useEffect(
    () => installShortcutListener({ target: window, overrides: currentOverrides, mac: isMac, registry: actionRegistry }),
    [],
  );
  useEffect(
    () =>
      registerActions(
        createWorkbenchActions({
          workbench: workbenchTabs,
          spaces: () => spacesRef.current?.actions ?? null,
          terminalDir,
          closeTab: (tabId) => void lifecycle().handleClose(tabId),
          closePane: (leafId) => void lifecycle().handleClosePane(leafId),
          openSettings,
        }),
      ),
    [],
  );

  useEffect(() => registerActions(blockActions()), []);
  useEffect(() => registerActions(previewActions(workbenchTabs)), []);

  useEffect(
    () =>
      registerActions(
        editorActions({
          workbench: workbenchTabs,
          newFileRoot: () => {
            const { tabs, activeId, lastTerminalCwd } = workbenchTabs().getState();
            const { startDir, homeDir } = lifecycle().store.getState();
            return explorerRoot({ tabs, activeId, lastTerminalCwd, startDir, homeDir }) ?? homeDir;
          },
          openNewFile: () => newFileDialogStore.setState({ open: true }),
        }),
      ),
    [],
  );

  // A closed dialog, popover or menu, or a clicked button of the frame, hands typing back to the
  // active terminal pane or editor.
  useEffect(() => {
    setFocusReturn(() => {
      const leaf = activeTerminalLeaf(workbenchTabs());
      const { tabs: list, activeId } = workbenchTabs().getState();
      const editor = list.some((t) => t.id === activeId && t.kind === "editor") ? editorHandles.get(activeId) : undefined;
      const handle = leaf === null ? editor : terminalHandles.get(leaf);
      if (!handle) return false;
      handle.focus();
      return true;
    });
    return () => setFocusReturn(null);
  }, []);

  const list = useSpaces((s) => s.spaces);
  const activeSpace = useSpaces((s) => s.activeId);
  useEffect(() => {
    if (!spaces) return;
    return registerActions(
      spaceSwitchActions(list, activeSpace, (id) => spaces.actions.switchSpace(id), (name) => t("commandPalette.switchTo", { name })),
    );
  }, [spaces, list, activeSpace, t]);

  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeTab = useWorkbenchTabs((s) => s.activeId);
  useEffect(
    () =>
      registerActions(
        tabSwitchActions(tabs, activeTab, (tabId) => {
          const running = spacesRef.current;
          if (running) running.actions.jumpToTab(tabId);
          else workbenchTabs().getState().setActiveId(tabId);
        }),
      ),
    [tabs, activeTab],
  );
}

function Workbench() {
  const [spaces, setSpaces] = useState<RunningSpaces | null>(null);
  const newFile = useNewFileDialogOpen();
  const homeDir = useLifecycle((s) => s.homeDir);
  const launchDir = useLifecycle((s) => s.launchDir);
  const root = useExplorerRoot();
  const { sourceControl, path: sourceControlPath } = useWindowSourceControl();
  const gitLayers = useGitLayers(sourceControl);
  const latestSc = useRef({ sourceControl, sourceControlPath });
  latestSc.current = { sourceControl, sourceControlPath };
  useWindowTitle(root);
  useZoom();
  useWorkspaceMonoFont();
  useEditorDiskSync();
  const activeFile = useWorkbenchTabs((s) => {
    const tab = s.tabs.find((t) => t.id === s.activeId);
    return tab?.kind === "editor" ? tab.path : null;
  });

  useEffect(() => {
    setLspFileOpener({ openFile: (path, line) => void openPathAtLine(workbenchTabs(), path, line) });
    return () => setLspFileOpener(null);
  }, []);

  const overviewBinding = useShortcutLabel("space.overview");
  const paletteWanted = usePalette((s) => s.open);
  const closeWanted = useLifecycle(
    (s) =>
      s.pendingUnsaved !== null ||
      s.pendingRunning !== null ||
      s.pendingPane !== null ||
      s.pendingGroup !== null ||
      s.pendingDeleted !== null ||
      s.quitShown ||
      s.pendingQuitUnsaved !== null ||
      s.alert !== null,
  );
  const trustWanted = useFolderTrust((s) => s.question !== null);
  const onboardingWanted = prefsStore((s) => s.hydrated && !s.onboardingDismissed);

  useWorkbenchActions(spaces);
  useExplorerActions(root);
  useHistoryPalette();
  useAiHost();
  const aiAvailable = useComposerAvailable();
  const aiSettled = useAiSettled();
  // Custom themes asked for by the settings window are written and opened here; saved theme files
  // are taken up.
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  useThemeFileBridge({ tabsRef, openFileTab: (path) => workbenchTabs().getState().openFileTab(path) });

  useEffect(() => {
    let live = true;
    void startWindowState().then((running) => live && setSpaces(running));
    return () => {
      live = false;
    };
  }, []);

  const handleClose = (tabId: number) => void lifecycle().handleClose(tabId);

  // The git graph of the context folder (new-tab menu and palette).
  useEffect(
    () =>
      registerActions([
        {
          id: "git.graph",
          run: () => openGitHistory(latestSc.current.sourceControl, latestSc.current.sourceControlPath),
          palette: { title: "commandPalette.cmd.git_graph", group: "Git", keywords: ["git", "graph", "history", "log", "commits"] },
        },
      ]),
    [],
  );

  const onSwitchEnv = (env: WorkspaceEnv) => {
    void lifecycle()
      .switchWorkspace(env)
      .then((switched) => {
        const active = spacesStore().getState().activeId;
        if (switched && active !== null) spacesStore().getState().setEnv(active, env);
      });
  };

  const activateAgent = (tabId: number, leafId: LeafId) => {
    if (spaces) spaces.actions.jumpToTab(tabId);
    else workbenchTabs().getState().setActiveId(tabId);
    workbenchTabs().getState().focusPane(tabId, leafId);
  };
  const openDock = () => useChatStore.getState().openMini();
  useAttentionCentre({ activate: activateAgent, openDock });

  return (
    <AiComposerProvider>
      <h1 className="sr-only">{APP_NAME}</h1>
      <span className="sr-only" data-testid="launch-dir" data-state="done">
        {launchDir ?? ""}
      </span>
      <span hidden data-testid="ai-availability" data-state={aiSettled ? (aiAvailable ? "available" : "none") : "loading"} />
      <MainFrame
        titleBar={{
          spaceSwitcher: spaces ? <SpaceSwitcher actions={spaces.actions} onCloseTab={handleClose} overviewBinding={overviewBinding} /> : null,
          renderTabBar: (compact) => <TabBar compact={compact} onCloseTab={handleClose} />,
          notifications: <AttentionBell onActivate={activateAgent} onOpenDock={openDock} />,
          aiAvailable,
        }}
        sidebar={{
          explorer: <ExplorerSidebar root={root} gitStatus={sourceControl.status ?? null} />,
          sourceControl: <SourceControlSidebar sourceControl={sourceControl} path={sourceControlPath} />,
          changedCount: sourceControl.changedCount,
        }}
        statusBar={{
          homeDir,
          onSwitchEnv,
          lspStatus: (
            <>
              <DiagnosticsBadge path={activeFile} />
              {activeFile !== null && (
                <Suspense fallback={null}>
                  <LspStatusPill filePath={activeFile} />
                </Suspense>
              )}
            </>
          ),
          agentChip: <AgentActivityChip />,
        }}
        renderDock={renderAiDock}
        workspace={
          <>
            <FileTabStrip
              onCloseTab={handleClose}
              onCloseGroup={(ids) => lifecycle().handleCloseGroup(ids)}
              explorerRoot={root}
            />
            <ContentHost
              terminals={<TerminalHost authorize={(dir) => native.workspaceAuthorize({ path: dir })} closeWindow={requestWindowClose} />}
              layers={{
                editors: ({ tabs, activeId }) => (
                  <EditorStack
                    tabs={tabs}
                    activeId={activeId}
                    registerHandle={(id, handle) => editorHandles.set(id, handle)}
                    onDirtyChange={(id, dirty) => workbenchTabs().getState().updateTab(id, { dirty })}
                    onCloseTab={(id) => {
                      workbenchTabs().getState().closeTab(id);
                      forgetTab(id);
                    }}
                    onRequestClose={handleClose}
                    onSetMarkdownView={(id, view) => workbenchTabs().getState().setMarkdownView(id, view)}
                  />
                ),
                previews: (props) => (
                  <PreviewHost
                    {...props}
                    registerHandle={(id, handle) => previewHandles.set(id, handle)}
                    onUrlChange={(id, url) => workbenchTabs().getState().updateTab(id, { url })}
                  />
                ),
                markdown: ({ tabs, activeId }) => (
                  <MarkdownStack tabs={tabs} activeId={activeId} onSetMarkdownView={(id, view) => workbenchTabs().getState().setMarkdownView(id, view)} />
                ),
                aiDiffs: ({ tabs, activeId }) => (
                  <AiDiffStack
                    tabs={tabs}
                    activeId={activeId}
                    onAccept={(id) => useChatStore.getState().respondToApproval(id, true)}
                    onReject={(id) => useChatStore.getState().respondToApproval(id, false)}
                  />
                ),
                ...gitLayers,
              }}
            />
          </>
        }
      />
      <AiSelectionPopup />
      {aiAvailable && (
        <AgentRunBridge
          openAiDiffTab={(spec) => workbenchTabs().getState().openAiDiffTab(spec)}
          closeAiDiffTab={(id) => workbenchTabs().getState().closeAiDiffTab(id)}
          setAiDiffStatus={(id, status) => workbenchTabs().getState().setAiDiffStatus(id, status)}
        />
      )}
      <TerminalFileDrop />
      <GettingStarted wanted={onboardingWanted} upstream={sourceControl.upstream} />
      <CloseDialogs wanted={closeWanted} />
      <FolderTrustDialog wanted={trustWanted} />
      <QuickTabSwitcher />
      <CommandPalette wanted={paletteWanted} />
      <UpdateDialog />
      <WhatsNewDialog />
      <NewFileDialog
        wanted={newFile}
        open={newFile}
        onOpenChange={(open) => newFileDialogStore.setState({ open })}
        root={root ?? homeDir}
        createFile={(path) => native.fsCreateFile({ path })}
        onCreated={(path) => openPath(workbenchTabs(), path)}
      />
    </AiComposerProvider>
  );
}

export function MainApp() {
  return (
    <ThemeProvider>
      <TooltipProvider>
        <Workbench />
      </TooltipProvider>
    </ThemeProvider>
  );
}
