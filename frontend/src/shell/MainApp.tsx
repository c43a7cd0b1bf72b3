// The main window's page: the frame around the workbench of tabs, spaces and terminal panes.
import { lazy, useEffect, useMemo, useRef, useState } from "react";
import { APP_NAME } from "../app-info";
import { useWorkspaceMonoFont, useZoom } from "../appearance";
import { native } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { parseWorkspaceEnvKey, type WorkspaceEnv, workspaceStore } from "../lib/workspace-store";
import { ThemeProvider } from "../theme";
import { TooltipProvider } from "../ui";
import { AttentionBell } from "./frame/AttentionBell";
import { MainFrame } from "./frame/MainFrame";
import { useWindowTitle } from "./frame/use-window-title";
import { CloseDialogs } from "./lifecycle/CloseDialogs";
import { lifecycle, useLifecycle } from "./lifecycle/lifecycle";
import { requestWindowClose } from "./lifecycle/window-deps";
import { openGitHistory, SourceControlSidebar, useGitLayers, useWindowSourceControl } from "./source-control-host";
import { type RunningSpaces, SpaceSwitcher, spacesStore, startSpaces } from "./spaces";
import { ContentHost, FileTabStrip, type NewTabActions, QuickTabSwitcher, TabBar, TerminalHost } from "./tabs";
import { explorerRoot, newTerminalDir } from "./workbench/derive";
import { useEditorDiskSync } from "./workbench/editor-sync";
import { editorHandles, forgetTab, previewHandles } from "./workbench/handles";
import { NewFileDialog } from "./workbench/NewFileDialog";
import { openPath, openPathAtLine } from "./workbench/open-path";
import { LspStatusPill } from "../editor/lsp/LspStatusPill";
import { setLspFileOpener } from "../editor/lsp/manager";
import { DiagnosticsBadge } from "../editor/DiagnosticsBadge";
import { useWorkbenchTabs, workbenchTabs } from "./workbench/store";
import type { LeafId } from "./workbench/types";

const EditorStack = lazy(() => import("../editor/EditorStack").then((m) => ({ default: m.EditorStack })));
const MarkdownStack = lazy(() => import("../editor/markdown/MarkdownStack").then((m) => ({ default: m.MarkdownStack })));

let spacesStart: Promise<RunningSpaces> | null = null;

/**
 * Once per page: preferences start loading, the home folder and start directory are asked for,
 * and once they are known the saved spaces and tabs are restored.
 */
function startWindowState(): Promise<RunningSpaces> {
  spacesStart ??= (async () => {
    const prefsLoaded = prefsStore.getState().init().catch(() => {});
    const life = lifecycle();
    await life.loadDirectories();
    const { startDir, homeDir } = life.store.getState();
    const { running } = startSpaces({
      startDir,
      homeDir,
      waitForPrefs: () => prefsLoaded,
      defaultEnv: () => parseWorkspaceEnvKey(prefsStore.getState().defaultWorkspaceEnv),
      adoptEnv: (env) => life.adoptWorkspaceEnv(env),
      authorize: (path) => native.workspaceAuthorize(path),
      currentEnv: () => workspaceStore.getState().env,
      currentHomeDir: () => life.store.getState().homeDir,
    });
    return running;
  })();
  return spacesStart;
}

function useExplorerRoot(): string | null {
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const lastTerminalCwd = useWorkbenchTabs((s) => s.lastTerminalCwd);
  const startDir = useLifecycle((s) => s.startDir);
  const homeDir = useLifecycle((s) => s.homeDir);
  return explorerRoot({ tabs, activeId, lastTerminalCwd, startDir, homeDir });
}

function terminalDir(): string | null {
  const { tabs, activeId, lastTerminalCwd } = workbenchTabs().getState();
  const { startDir, homeDir } = lifecycle().store.getState();
  return newTerminalDir({ tabs, activeId, lastTerminalCwd, startDir, homeDir });
}

function Workbench() {
  const [spaces, setSpaces] = useState<RunningSpaces | null>(null);
  const [newFileOpen, setNewFileOpen] = useState(false);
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

  useEffect(() => {
    let live = true;
    void startWindowState().then((running) => live && setSpaces(running));
    return () => {
      live = false;
    };
  }, []);

  const handleClose = (tabId: number) => void lifecycle().handleClose(tabId);

  const newTab = useMemo<NewTabActions>(
    () => ({
      onTerminal: () => workbenchTabs().getState().newTab(terminalDir()),
      onBlocks: () => workbenchTabs().getState().newBlockTab(terminalDir()),
      onPrivate: () => workbenchTabs().getState().newPrivateTab(terminalDir()),
      onEditor: () => setNewFileOpen(true),
      onPreview: () => {
        const id = workbenchTabs().getState().newPreviewTab("");
        requestAnimationFrame(() => previewHandles.get(id)?.focusAddressBar());
      },
      onGitGraph: () => openGitHistory(latestSc.current.sourceControl, latestSc.current.sourceControlPath),
    }),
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
    spaces?.actions.jumpToTab(tabId);
    workbenchTabs().getState().focusPane(tabId, leafId);
  };

  return (
    <>
      <h1 className="sr-only">{APP_NAME}</h1>
      <span className="sr-only" data-testid="launch-dir" data-state="done">
        {launchDir ?? ""}
      </span>
      <MainFrame
        titleBar={{
          spaceSwitcher: spaces ? <SpaceSwitcher actions={spaces.actions} onCloseTab={handleClose} /> : null,
          renderTabBar: (compact) => <TabBar compact={compact} onCloseTab={handleClose} newTab={newTab} />,
          notifications: <AttentionBell onActivate={activateAgent} />,
        }}
        sidebar={{
          sourceControl: <SourceControlSidebar sourceControl={sourceControl} path={sourceControlPath} />,
          changedCount: sourceControl.changedCount,
        }}
        statusBar={{
          homeDir,
          onSwitchEnv,
          lspStatus: (
            <>
              <DiagnosticsBadge path={activeFile} />
              <LspStatusPill filePath={activeFile} />
            </>
          ),
        }}
        workspace={
          <>
            <FileTabStrip
              onCloseTab={handleClose}
              onCloseGroup={(ids) => lifecycle().handleCloseGroup(ids)}
              explorerRoot={root}
            />
            <ContentHost
              terminals={<TerminalHost authorize={(dir) => native.workspaceAuthorize(dir)} closeWindow={requestWindowClose} />}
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
                    onSetMarkdownView={(id, view) => workbenchTabs().getState().setMarkdownView(id, view)}
                  />
                ),
                markdown: ({ tabs, activeId }) => (
                  <MarkdownStack tabs={tabs} activeId={activeId} onSetMarkdownView={(id, view) => workbenchTabs().getState().setMarkdownView(id, view)} />
                ),
                ...gitLayers,
              }}
            />
          </>
        }
      />
      <CloseDialogs />
      <QuickTabSwitcher />
      <NewFileDialog
        open={newFileOpen}
        onOpenChange={setNewFileOpen}
        root={root ?? homeDir}
        createFile={(path) => native.createFile(path)}
        onCreated={(path) => openPath(workbenchTabs(), path)}
      />
    </>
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
