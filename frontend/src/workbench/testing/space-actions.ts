// Space actions over the page's own tab and space stores on the local machine, as a test that draws
// the space switcher wants them.
import { workbenchTabs } from "../model/store";
import { createSpaceActions, type SpaceActions } from "../spaces/space-actions";
import { spacesStore } from "../spaces/spaces-store";
import { LOCAL_ENV } from "../spaces/types";

export function localSpaceActions(homeDir: string): SpaceActions {
  return createSpaceActions({
    workbench: workbenchTabs(),
    spaces: spacesStore(),
    currentEnv: () => LOCAL_ENV,
    homeDir: () => homeDir,
    adoptEnv: async () => null,
  });
}
