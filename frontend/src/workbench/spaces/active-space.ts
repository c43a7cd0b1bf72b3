import { useWorkbenchTabs, workbenchTabs } from "../model/store";
import { spacesStore, useSpaces } from "./spaces-store";

/**
 * The space the window shows. Before the spaces are loaded (or when loading them failed) that
 * is the space that receives new tabs: the two change together.
 */
export function useActiveSpaceId(): string {
  const active = useSpaces((s) => s.activeId);
  const forNewTabs = useWorkbenchTabs((s) => s.spaceForNewTabs);
  return active ?? forNewTabs;
}

export function activeSpaceId(): string {
  return spacesStore().getState().activeId ?? workbenchTabs().getState().spaceForNewTabs;
}
