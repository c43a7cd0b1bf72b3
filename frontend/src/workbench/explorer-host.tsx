// Where the window meets the explorer: the panel in the sidebar with the window's callbacks, the
// sidebar's view actions (explorer focus, file search, source control), and the palette's search
// in file contents.
import { useEffect, useRef } from "react";
import { registerActions } from "../actions";
import { ExplorerPanel, type ExplorerHandle } from "../explorer/ExplorerPanel";
import type { GitStatus } from "../lib/git-types";
import { native } from "../lib/native";
import { attachToAgent } from "./ai-host";
import { revealInTerminal } from "./frame/change-dir";
import { frameStore } from "./frame/frame-store";
import { lifecycle, useLifecycle } from "./lifecycle/lifecycle";
import { openPalette, registerPaletteSearch } from "./palette/palette-store";
import { contentSource } from "./palette/search";
import { explorerRoot, type RootInputs } from "./model/derive";
import { openPath, openPathAtLine } from "./model/open-path";
import { useWorkbenchTabs, workbenchTabs } from "./model/store";

/** The mounted explorer's handle, when the sidebar shows it. */
const explorer: { current: ExplorerHandle | null } = { current: null };

/** What the explorer root (and the folder source control follows) is derived from. */
export function useRootInputs(): RootInputs {
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const lastTerminalCwd = useWorkbenchTabs((s) => s.lastTerminalCwd);
  const startDir = useLifecycle((s) => s.startDir);
  const homeDir = useLifecycle((s) => s.homeDir);
  return { tabs, activeId, lastTerminalCwd, startDir, homeDir };
}

// None while the saved layout is being restored: the first frame never names the folder of the
// start's placeholder tab, which the restored tabs replace.
export function useExplorerRoot(): string | null {
  const booted = useWorkbenchTabs((s) => s.booted);
  const inputs = useRootInputs();
  return booted ? explorerRoot(inputs) : null;
}

/** The path of the active editor or markdown tab. */
function useActiveFilePath(): string | null {
  return useWorkbenchTabs((s) => {
    const tab = s.tabs.find((t) => t.id === s.activeId);
    return tab && (tab.kind === "editor" || tab.kind === "markdown") ? tab.path : null;
  });
}

export function ExplorerSidebar({ root, gitStatus }: { root: string | null; gitStatus: GitStatus | null }) {
  const activeFilePath = useActiveFilePath();
  // Blank until the saved layout is back, rather than a folder the restored tabs replace.
  const booted = useWorkbenchTabs((s) => s.booted);
  if (!booted) return <div data-testid="explorer-panel" data-state="starting" className="h-full" />;
  return (
    <ExplorerPanel
      ref={(handle) => {
        explorer.current = handle;
        return () => {
          if (explorer.current === handle) explorer.current = null;
        };
      }}
      rootPath={root}
      activeFilePath={activeFilePath}
      gitStatus={gitStatus}
      onOpenFile={(path, pinned) => void openPath(workbenchTabs(), path, pinned === true)}
      onPathRenamed={(from, to) => workbenchTabs().getState().pathMoved(from, to)}
      onPathDeleted={(path) => lifecycle().handlePathDeleted(path)}
      onRevealInTerminal={(folder) => revealInTerminal(workbenchTabs(), folder)}
      onAttachToAgent={attachToAgent}
    />
  );
}

/** Runs once the explorer is mounted (the sidebar may have to switch to it first). */
function withExplorer(run: (handle: ExplorerHandle) => void): void {
  const frame = frameStore().getState();
  if (frame.sidebarCollapsed || frame.sidebarView !== "explorer") frame.openSidebarOn("explorer");
  let tries = 0;
  const attempt = () => {
    if (explorer.current) run(explorer.current);
    else if (tries++ < 30) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}

/** The sidebar's view actions and the palette's content search, for as long as the window lives. */
export function useExplorerActions(root: string | null): void {
  const rootRef = useRef(root);
  rootRef.current = root;

  useEffect(() => {
    let returnTo: Element | null = null;
    const remember = () => {
      const el = document.activeElement;
      returnTo = el && el !== document.body ? el : null;
    };
    return registerActions([
      {
        id: "explorer.focus",
        run: () => {
          const frame = frameStore().getState();
          if (frame.sidebarCollapsed || frame.sidebarView !== "explorer" || !explorer.current) {
            remember();
            withExplorer((h) => h.focus());
          } else if (explorer.current.isFocused()) {
            if (returnTo && document.contains(returnTo) && returnTo instanceof HTMLElement) returnTo.focus();
            else if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
          } else {
            remember();
            explorer.current.focus();
          }
        },
      },
      {
        // The shortcut toggles the box; the palette opens it.
        id: "explorer.search",
        run: (event) => withExplorer((h) => (event ? h.toggleSearch() : h.focusSearch())),
        palette: {
          title: "commandPalette.cmd.explorer_search",
          group: "Search",
          keywords: ["explorer", "workspace", "file", "open"],
          disabledReason: () => (rootRef.current === null ? "commandPalette.disabled.noWorkspaceRoot" : null),
        },
      },
      {
        id: "pane.source",
        run: () => frameStore().getState().showSidebarView("source-control"),
        // ⌘G in the commit message box asks the AI for the message.
        passKey: (ev) => ev.target instanceof Element && ev.target.closest("[data-scm-message]") !== null,
      },
      {
        id: "git.source",
        run: () => frameStore().getState().showSidebarView("source-control"),
        palette: { title: "commandPalette.cmd.git_source", group: "Git", keywords: ["git", "source control", "changes", "staging", "diff"], shortcutId: "pane.source" },
      },
      { id: "commandPalette.content", run: () => openPalette("content") },
    ]);
  }, []);

  useEffect(
    () =>
      registerPaletteSearch(
        contentSource({
          root: () => rootRef.current,
          grep: (pattern, at) => native.fsGrepInteractive({ pattern, root: at, maxResults: 80 }),
          openAt: (path, line) => void openPathAtLine(workbenchTabs(), path, line),
        }),
      ),
    [],
  );
}
