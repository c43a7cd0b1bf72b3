// The main window's own actions: what each does, when it lets a key through to the focused view,
// and how the palette lists it. Features that come with their own views (the explorer, source
// control, the editor, the AI dock) register theirs themselves.
import {
  Add01Icon,
  Cancel01Icon,
  CleanIcon,
  ComputerTerminal01Icon,
  File01Icon,
  KeyboardIcon,
  Layers01Icon,
  LayoutTwoColumnIcon,
  LayoutTwoRowIcon,
  LockIcon,
  Search01Icon,
  Settings01Icon,
  SidebarLeftIcon,
} from "@hugeicons/core-free-icons";
import { toast } from "../lib/toast";
import { type Action, digitOf } from "../actions";
import { translateNow } from "../i18n";
import { clearFocusedTerminal, clearLeafScreen, type LeafId } from "../terminal";
import { attentionStore, jumpTarget } from "../ai/attention/store";
import { zoomIn, zoomOut, zoomReset } from "../appearance";
import { findTargetOf } from "./frame/find-target";
import { focusFindBox } from "./frame/FindBox";
import { frameStore } from "./frame/frame-store";
import { openPalette } from "./palette/palette-store";
import { activeSpaceId } from "./spaces/active-space";
import { openSpaceOverview } from "./spaces/SpaceSwitcher";
import type { SpaceActions } from "./spaces/space-actions";
import { stepQuickSwitch } from "./tabs/QuickTabSwitcher";
import { editorHandles } from "./model/handles";
import { barTabsOf } from "./model/tab-ops";
import { hasLeaf, leafCount } from "../panes/pane-tree";
import type { WorkbenchStore } from "./model/store";
import { tabLabel } from "./model/labels";
import { MAX_PANES, type TerminalTab, type WorkbenchTab } from "../panes/types";

/** The element a key press is for: the event's target, else the focused element. */
function keyTarget(ev: KeyboardEvent): Element | null {
  const t = ev.target;
  if (t instanceof Element) return t;
  return typeof document === "undefined" ? null : document.activeElement;
}

export function insideTerminal(ev: KeyboardEvent): boolean {
  return keyTarget(ev)?.closest("[data-tavro-terminal]") != null;
}

export interface WorkbenchActionDeps {
  workbench: () => WorkbenchStore;
  /** The space actions, once the spaces have started. */
  spaces: () => SpaceActions | null;
  /** The directory a new terminal starts in. */
  terminalDir: () => string | null;
  /** Closes a tab through the window's confirmations. */
  closeTab: (tabId: number) => void;
  /** Closes one pane of a split tab through the close guard (default: at once). */
  closePane?: (leafId: LeafId) => void;
  openSettings: (tab: string | null) => void;
}

export function createWorkbenchActions(deps: WorkbenchActionDeps): Action[] {
  const wb = () => deps.workbench().getState();
  const activeTab = () => {
    const { tabs, activeId } = wb();
    return tabs.find((t) => t.id === activeId);
  };
  const activeTerminal = (): TerminalTab | null => {
    const tab = activeTab();
    return tab?.kind === "terminal" ? tab : null;
  };
  type Palette = NonNullable<Action["palette"]>;
  const splitAction = (id: string, dir: "row" | "col", title: Palette["title"], keywords: string[], icon: Palette["icon"]): Action => ({
    id,
    run: () => {
      const tab = activeTerminal();
      if (!tab) return;
      // A refused split says why; the pane controls say it in their tooltips.
      if (wb().splitActivePane(tab.id, dir) === null && leafCount(tab.paneTree) >= MAX_PANES) {
        toast(translateNow("terminal.pane.max", { count: MAX_PANES }), { id: "pane-limit" });
      }
    },
    palette: {
      title,
      group: "Panes",
      keywords: ["terminal", "pane", "split", ...keywords],
      icon,
      disabledReason: () => {
        const tab = activeTerminal();
        if (!tab) return "commandPalette.disabled.noTerminal";
        return leafCount(tab.paneTree) >= MAX_PANES ? "commandPalette.disabled.paneLimit" : null;
      },
    },
  });

  return [
    { id: "commandPalette.open", run: () => openPalette("commands") },
    {
      id: "settings.open",
      run: () => deps.openSettings(null),
      palette: { title: "commandPalette.cmd.settings_open", group: "General", keywords: ["preferences", "config"], icon: Settings01Icon },
    },
    {
      id: "shortcuts.open",
      run: () => deps.openSettings("shortcuts"),
      palette: {
        title: "commandPalette.cmd.shortcuts_open",
        group: "General",
        keywords: ["keys", "keybindings", "settings"],
        icon: KeyboardIcon,
        shortcutId: null,
      },
    },
    {
      id: "spaces.overview",
      run: () => openSpaceOverview(),
      palette: {
        title: "commandPalette.cmd.spaces_overview",
        group: "Spaces",
        keywords: ["spaces", "sessions", "overview", "organize", "manage", "move"],
        icon: Layers01Icon,
        shortcutId: null,
      },
    },
    {
      id: "spaces.new",
      run: () => deps.spaces()?.newSpace(),
      palette: {
        title: "commandPalette.cmd.spaces_new",
        group: "Spaces",
        keywords: ["space", "session", "workspace", "group", "create"],
        icon: Add01Icon,
        shortcutId: null,
      },
    },
    {
      id: "tab.new",
      run: () => wb().newTab(deps.terminalDir()),
      palette: { title: "commandPalette.cmd.tab_new", group: "Tabs", keywords: ["shell", "terminal", "new tab"], icon: ComputerTerminal01Icon },
    },
    {
      id: "tab.newBlock",
      run: () => wb().newBlockTab(deps.terminalDir()),
      palette: {
        title: "commandPalette.cmd.tab_newBlock",
        group: "Tabs",
        keywords: ["blocks", "command blocks", "terminal"],
        icon: ComputerTerminal01Icon,
      },
    },
    {
      id: "tab.newPrivate",
      run: () => wb().newPrivateTab(deps.terminalDir()),
      palette: {
        title: "commandPalette.cmd.tab_newPrivate",
        group: "Tabs",
        keywords: ["privacy", "private", "incognito", "hidden from ai"],
        icon: LockIcon,
      },
    },
    {
      id: "tab.close",
      run: () => {
        const tab = activeTab();
        if (!tab) return;
        if (tab.kind === "terminal" && leafCount(tab.paneTree) > 1) {
          if (deps.closePane) deps.closePane(tab.activeLeafId);
          else wb().closeActivePane(tab.id);
        }
        else deps.closeTab(tab.id);
      },
      palette: {
        title: "commandPalette.cmd.tab_close",
        group: "Tabs",
        keywords: ["close", "remove", "pane"],
        icon: Cancel01Icon,
        disabledReason: () => {
          const tab = activeTab();
          const panes = tab?.kind === "terminal" ? leafCount(tab.paneTree) : 1;
          return wb().tabs.length < 2 && panes < 2 ? "commandPalette.disabled.lastTab" : null;
        },
      },
    },
    splitAction("pane.splitRight", "row", "commandPalette.cmd.pane_splitRight", ["right", "column"], LayoutTwoColumnIcon),
    splitAction("pane.splitDown", "col", "commandPalette.cmd.pane_splitDown", ["down", "row"], LayoutTwoRowIcon),
    { id: "pane.focusNext", run: () => focusPaneStep(1) },
    { id: "pane.focusPrev", run: () => focusPaneStep(-1) },
    // The key clears only the focused terminal (elsewhere it is the view's); the palette the
    // active tab's pane, as `clear` would.
    {
      id: "terminal.clear",
      run: (ev) => {
        if (ev) clearFocusedTerminal();
        else {
          const tab = activeTerminal();
          if (tab) clearLeafScreen(tab.activeLeafId);
        }
      },
      passKey: (ev) => !insideTerminal(ev),
      palette: {
        title: "commandPalette.cmd.terminal_clear",
        group: "Panes",
        keywords: ["clear", "cls", "screen", "scrollback", "terminal"],
        icon: CleanIcon,
        disabledReason: () => (activeTerminal() ? null : "commandPalette.disabled.noTerminal"),
      },
    },
    { id: "tab.next", run: () => stepQuickSwitch(1) },
    { id: "tab.prev", run: () => stepQuickSwitch(-1) },
    {
      id: "tab.selectByIndex",
      run: (ev) => {
        const digit = ev ? digitOf(ev) : null;
        if (digit !== null) wb().selectByIndex(digit - 1, activeSpaceId());
      },
      // A jump to a tab that is not there leaves the key to the view, as in other terminals: a
      // program gets Alt+digit as it would in xterm, rather than the key being lost.
      passKey: (ev) => {
        const digit = digitOf(ev);
        return digit === null || barTabsOf(wb().tabs, activeSpaceId())[digit - 1] === undefined;
      },
    },
    { id: "space.next", run: () => deps.spaces()?.stepSpace(1) },
    { id: "space.prev", run: () => deps.spaces()?.stepSpace(-1) },
    { id: "space.overview", run: () => openSpaceOverview() },
    {
      id: "search.focus",
      run: () => {
        // Zen mode hides the find box: an editor finds in its own panel, other views not at all
        // (the key is still caught, so nothing is typed into the view).
        if (frameStore().getState().zen) {
          const target = findTargetOf(activeTab());
          if (target?.kind === "editor") target.editor.openSearch();
          return;
        }
        focusFindBox();
      },
      palette: {
        title: "commandPalette.cmd.search_focus",
        group: "Search",
        keywords: ["find", "terminal", "editor", "current"],
        icon: Search01Icon,
        disabledReason: () => {
          const target = findTargetOf(activeTab());
          if (!target) return "commandPalette.disabled.noSearchableView";
          return frameStore().getState().zen && target.kind !== "editor" ? "commandPalette.disabled.zenMode" : null;
        },
      },
    },
    // With no agent waiting the key is the view's: the input bar selects all with it.
    {
      id: "agent.focusAttention",
      run: () => focusWaitingAgent(),
      passKey: () => jumpTarget(attentionStore.getState().sessions) === null,
    },
    // ⌘B (macOS) belongs to a focused terminal; ⌘⇧B still toggles the sidebar from there.
    {
      id: "sidebar.toggle",
      run: () => frameStore().getState().toggleSidebar(),
      passKey: (ev) => insideTerminal(ev) && !ev.shiftKey,
      palette: { title: "commandPalette.cmd.sidebar_toggle", group: "View", keywords: ["sidebar", "files", "explorer"], icon: SidebarLeftIcon },
    },
    { id: "view.zoomIn", run: zoomIn },
    { id: "view.zoomOut", run: zoomOut },
    { id: "view.zoomReset", run: zoomReset },
    { id: "view.zenMode", run: () => frameStore().getState().toggleZen() },
  ];

  function focusPaneStep(delta: 1 | -1): void {
    const tab = activeTerminal();
    if (tab) wb().focusNextPaneInTab(tab.id, delta);
  }

  /** The agent that started waiting last: its space, its tab and its pane come forward. */
  function focusWaitingAgent(): void {
    const target = jumpTarget(attentionStore.getState().sessions);
    if (!target) return;
    const leafId = target.leafId;
    const tab = wb().tabs.find((t): t is TerminalTab => t.kind === "terminal" && hasLeaf(t.paneTree, leafId));
    if (!tab) return;
    const spaces = deps.spaces();
    if (spaces) spaces.jumpToTab(tab.id);
    else wb().setActiveId(tab.id);
    wb().focusPane(tab.id, leafId);
  }
}

/** One palette entry per space, in order: "Switch to {name}", the active one disabled. */
export function spaceSwitchActions(
  spaces: ReadonlyArray<{ id: string; name: string }>,
  activeId: string | null,
  switchTo: (id: string) => void,
  switchText: (name: string) => string,
): Action[] {
  return spaces.map((s) => ({
    id: `spaces.switch.${s.id}`,
    run: () => switchTo(s.id),
    palette: {
      title: { text: switchText(s.name) },
      group: "Spaces",
      keywords: ["space", "switch", "session", s.name],
      icon: Layers01Icon,
      shortcutId: null,
      disabledReason: () => (s.id === activeId ? "commandPalette.disabled.currentSpace" : null),
    },
  }));
}

/**
 * One palette entry per tab of every space, named as the tab bar names it: choosing one shows the
 * tab (and its space). The active tab is listed but cannot be chosen.
 */
export function tabSwitchActions(
  tabs: readonly WorkbenchTab[],
  activeId: number,
  jumpTo: (tabId: number) => void,
): Action[] {
  return tabs.map((tab) => {
    const where = tab.kind === "terminal" ? (tab.cwd ?? "") : "path" in tab ? tab.path : "";
    return {
      id: `tabs.switch.${tab.id}`,
      run: () => jumpTo(tab.id),
      palette: {
        title: { text: tabLabel(tab) },
        group: "Tabs",
        keywords: ["tab", "switch", "go to", tab.kind, where],
        icon: tab.kind === "terminal" ? ComputerTerminal01Icon : File01Icon,
        shortcutId: null,
        disabledReason: () => (tab.id === activeId ? "commandPalette.disabled.currentTab" : null),
      },
    };
  });
}

export interface EditorActionDeps {
  workbench: () => WorkbenchStore;
  /** The folder a new file goes in (the explorer root, else the home folder); null when none. */
  newFileRoot: () => string | null;
  openNewFile: () => void;
}

/** The editor's actions: a new file, and undo and redo in the active editor tab. */
export function editorActions(deps: EditorActionDeps): Action[] {
  const activeEditor = () => {
    const { tabs, activeId } = deps.workbench().getState();
    const tab = tabs.find((t) => t.id === activeId);
    return tab?.kind === "editor" ? tab : null;
  };
  // Outside an editor tab the keys stay with the focused view (a shell, a text field).
  const editorKey = (id: "editor.undo" | "editor.redo", run: (tabId: number) => void): Action => ({
    id,
    run: () => {
      const tab = activeEditor();
      if (tab) run(tab.id);
    },
    passKey: () => activeEditor() === null,
  });
  return [
    {
      id: "tab.newEditor",
      run: () => {
        if (deps.newFileRoot() !== null) deps.openNewFile();
      },
      palette: {
        title: "commandPalette.cmd.tab_newEditor",
        group: "Tabs",
        keywords: ["file", "editor", "create"],
        icon: File01Icon,
        disabledReason: () => (deps.newFileRoot() === null ? "commandPalette.disabled.noWorkspaceRoot" : null),
      },
    },
    editorKey("editor.undo", (tabId) => editorHandles.get(tabId)?.undo()),
    editorKey("editor.redo", (tabId) => editorHandles.get(tabId)?.redo()),
  ];
}
