// The workbench's door for browser automation: open a file in an editor tab, look at the tabs,
// and read an action's key binding from the shortcut table. Nothing here goes beyond what the
// page's own views do.
import { shownBinding } from "./actions";
import { isMac } from "./lib/platform";
import { prefsStore } from "./lib/prefs";
import { exposeOnWindow } from "./test-hooks";
import { editorHandles } from "./workbench/model/handles";
import { openPath, openPathAtLine } from "./workbench/model/open-path";
import { workbenchTabs } from "./workbench/model/store";

export function exposeWorkbench(): void {
  exposeOnWindow("__TAVRO_WORKBENCH__", {
    openFile: (path: string, line?: number) => (line === undefined ? openPath(workbenchTabs(), path) : openPathAtLine(workbenchTabs(), path, line)),
    tabs: () => workbenchTabs().getState().tabs.map((t) => ({ ...t })),
    activeId: () => workbenchTabs().getState().activeId,
    reloadEditor: (tabId: number) => editorHandles.get(tabId)?.reload() ?? null,
    /** The binding an action's labels show: the user's first, else the default. */
    binding: (id: string) => shownBinding(id, prefsStore.getState().shortcuts, isMac),
  });
}
