// The overlay of the quick tab switcher. The shortcuts `tab.next` / `tab.prev` call
// `stepQuickSwitch`; releasing the modifiers picks the selected tab.
import { cn } from "../../lib/utils";
import { useShellText } from "../frame/texts";
import { activeSpaceId } from "../spaces/active-space";
import { tabHint, tabLabel } from "../model/labels";
import { recentTabsStore } from "../model/recent-tabs";
import { useWorkbenchTabs, workbenchTabs } from "../model/store";
import { modifiersHeld, quickSwitchStore, stepSwitch, switcherOrder, switchTarget, useQuickSwitch } from "./quick-switch";
import { TabIcon } from "./tab-icon";

export function stepQuickSwitch(delta: 1 | -1): void {
  const session = quickSwitchStore.getState().session;
  const next = stepSwitch(
    session,
    () => {
      const { tabs, activeId } = workbenchTabs().getState();
      return switcherOrder(tabs, activeId, activeSpaceId(), recentTabsStore.getState().ids);
    },
    delta,
  );
  quickSwitchStore.setState({ session: next });
  if (next !== null) watchRelease();
}

// Listening starts with the step itself, not with the overlay's drawing: the modifiers of a fast
// chord are up before the overlay's first frame.
let stopWatching: (() => void) | null = null;

function watchRelease(): void {
  if (stopWatching || typeof window === "undefined") return;
  const onKeyUp = (e: KeyboardEvent) => {
    if (!modifiersHeld(e)) finish(true);
  };
  // Escape is caught before any other handler sees it.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopImmediatePropagation();
    finish(false);
  };
  const onBlur = () => finish(false);
  window.addEventListener("keyup", onKeyUp, true);
  window.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("blur", onBlur);
  stopWatching = () => {
    window.removeEventListener("keyup", onKeyUp, true);
    window.removeEventListener("keydown", onKeyDown, true);
    window.removeEventListener("blur", onBlur);
  };
}

function finish(commit: boolean) {
  stopWatching?.();
  stopWatching = null;
  const target = commit ? switchTarget(quickSwitchStore.getState().session) : null;
  quickSwitchStore.setState({ session: null });
  if (target !== null) workbenchTabs().getState().setActiveId(target);
}

export function QuickTabSwitcher() {
  const text = useShellText();
  const session = useQuickSwitch();
  const tabs = useWorkbenchTabs((s) => s.tabs);

  if (!session) return null;
  const byId = new Map(tabs.map((t) => [t.id, t]));
  return (
    <div className="pointer-events-none fixed inset-0 z-50 flex items-center justify-center">
      <div
        role="listbox"
        aria-label={text("frame.tabs.switchTab")}
        className="tavro-pill-in pointer-events-auto flex max-h-[60vh] w-72 flex-col overflow-y-auto rounded-xl border border-border bg-popover p-1 text-popover-foreground shadow-2xl"
      >
        {session.order.map((id, i) => {
          const tab = byId.get(id);
          if (!tab) return null;
          const hint = tabHint(tab);
          return (
            <div
              key={id}
              role="option"
              aria-selected={i === session.index}
              className={cn(
                "flex items-center gap-2 rounded-md px-2 py-1.5 text-sm",
                i === session.index && "bg-accent text-accent-foreground",
              )}
            >
              <TabIcon tab={tab} className="shrink-0 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate">{tabLabel(tab)}</span>
              {hint && <span className="shrink-0 truncate text-xs text-muted-foreground">{hint}</span>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
