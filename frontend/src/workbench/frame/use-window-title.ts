// Keeps the page title and the native window's title equal to the computed title.
import { useEffect } from "react";
import { nativeWindow } from "../../lib/native-plugins";
import { useWorkbenchTabs } from "../model/store";
import { windowTitle } from "./title";

export function useWindowTitle(explorerRoot: string | null): string {
  const activeTab = useWorkbenchTabs((s) => s.tabs.find((t) => t.id === s.activeId));
  const title = windowTitle(explorerRoot, activeTab);
  useEffect(() => {
    document.title = title;
    nativeWindow.setTitle(title).catch(() => {
      // The page title is set; the native one is a nicety.
    });
  }, [title]);
  return title;
}
