// Spaces: named groups of tabs with their own root folder and environment, and the layout file.
export * from "./types";
export { SPACE_COLORS, badgeLetter, spaceColor } from "./badge";
export { bootSpaces, parseSpaces, type BootDeps } from "./boot";
export { planSave, spacesLeftByMoves, startLayoutSaver, type LayoutSaver, type SaverDeps } from "./persistence";
export { isSavedTab, restoreSpace, snapshotSpace, type RestoredSpace } from "./snapshot";
export { createSpaceActions, type SpaceActions, type SpaceActionsDeps } from "./space-actions";
export {
  createSpacesStore,
  defaultSpaceEnv,
  initSpacesStore,
  newSpaceId,
  spacesFile,
  spacesStore,
  useSpaces,
  type SpacesOptions,
  type SpacesState,
  type SpacesStore,
} from "./spaces-store";
export { activeSpaceId, useActiveSpaceId } from "./active-space";
export { startSpaces, type RunningSpaces, type StartSpacesDeps } from "./start";
export { SpaceSwitcher, openSpaceOverview, spaceSwitcherStore, toggleSpaceOverview, type SpaceSwitcherProps } from "./SpaceSwitcher";
