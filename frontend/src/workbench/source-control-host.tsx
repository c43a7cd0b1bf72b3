// Where the window meets source control: the one `useSourceControl` of the window and the folder
// it follows, the panel in the sidebar, and the diff and history views of git tabs. The views
// load on first use.
import { lazy, type ReactNode, Suspense, useMemo, useRef } from "react";
import { native } from "../lib/native";
import { nativeOpener } from "../lib/native-plugins";
import type { SourceControl } from "../source-control/source-control-store";
import { useSourceControl } from "../source-control/use-source-control";
import { onCommandFinished } from "../terminal";
import { useRootInputs } from "./explorer-host";
import { useFrame } from "./frame/frame-store";
import { revealInTerminal } from "./frame/change-dir";
import { copyText } from "../lib/path-actions";
import type { LayerProps } from "./tabs/ContentHost";
import { sourceControlPath } from "./model/derive";
import { historySearches, type HistorySearchHandle } from "./model/handles";
import { openPath } from "./model/open-path";
import { workbenchTabs } from "./model/store";

const SourceControlPanel = lazy(() => import("../source-control/panel/SourceControlPanel").then((m) => ({ default: m.SourceControlPanel })));
const GitDiffStack = lazy(() => import("../source-control/diff/GitDiffStack").then((m) => ({ default: m.GitDiffStack })));
const GitHistoryStack = lazy(() => import("../source-control/history/GitHistoryStack").then((m) => ({ default: m.GitHistoryStack })));

/** The folder the source-control state follows, from the tabs, the sidebar and the start folders. */
function useSourceControlPath(): string | null {
  const inputs = useRootInputs();
  const sidebarView = useFrame((s) => s.sidebarView);
  return sourceControlPath({ ...inputs, sidebarOnSourceControl: sidebarView === "source-control" });
}

/** The window's source-control state and the folder it follows. */
export function useWindowSourceControl(): { sourceControl: SourceControl; path: string | null } {
  const path = useSourceControlPath();
  return { sourceControl: useSourceControl(path, onCommandFinished), path };
}

/** Opens the history of a folder's repository; nothing when there is none or git fails. */
export async function openHistoryOf(dir: string | null): Promise<void> {
  if (!dir) return;
  try {
    const repo = await native.gitResolveRepo({ cwd: dir });
    if (repo?.repoRoot) workbenchTabs().getState().openCommitHistoryTab({ repoRoot: repo.repoRoot, branch: repo.branch });
  } catch {
    // No repository, or git is missing: nothing to show.
  }
}

/** The open-history action: the shown repository's history, else the context folder's. */
export function openGitHistory(sourceControl: SourceControl, path: string | null): void {
  const repo = sourceControl.repo;
  if (repo) workbenchTabs().getState().openCommitHistoryTab({ repoRoot: repo.repoRoot, branch: repo.branch });
  else void openHistoryOf(path);
}

const openUrl = (url: string) => nativeOpener.openUrl(url).then(() => undefined);

export function SourceControlSidebar({ sourceControl, path }: { sourceControl: SourceControl; path: string | null }): ReactNode {
  return (
    <Suspense fallback={null}>
      <SourceControlPanel
        open
        sourceControl={sourceControl}
        onOpenDiff={(args) => workbenchTabs().getState().openGitDiffTab(args)}
        onOpenGitGraph={() => openGitHistory(sourceControl, path)}
        onOpenFile={(file) => openPath(workbenchTabs(), file)}
        onNavigateToPath={(folder) => revealInTerminal(workbenchTabs(), folder)}
        onOpenUrl={(url) => void openUrl(url).catch(() => {})}
      />
    </Suspense>
  );
}

function HistoryLayer({ tabs, activeId }: LayerProps) {
  const active = tabs.find((t) => t.id === activeId);
  const historyTab = active?.kind === "git-history" ? active.id : null;
  // Bound to the tab it was made for, so that the view's goodbye reaches the right entry.
  const onSearchHandle = useMemo(
    () => (historyTab === null ? undefined : (handle: HistorySearchHandle | null) => historySearches.set(historyTab, handle)),
    [historyTab],
  );
  return (
    <GitHistoryStack
      tabs={tabs}
      activeId={activeId}
      onOpenCommitFile={(args) => workbenchTabs().getState().openCommitFileDiffTab(args)}
      onSearchHandle={onSearchHandle}
      copyText={copyText}
      openUrl={openUrl}
    />
  );
}

/** The content layers of git tabs. */
export function useGitLayers(sourceControl: SourceControl) {
  const latest = useRef(sourceControl);
  latest.current = sourceControl;
  return useMemo(() => {
    const onChanged = () => void latest.current.refresh({ fresh: true }).catch(() => {});
    return {
      gitDiffs: (p: LayerProps) => <GitDiffStack tabs={p.tabs} activeId={p.activeId} onChanged={onChanged} />,
      gitHistory: (p: LayerProps) => <HistoryLayer {...p} />,
    };
  }, []);
}
