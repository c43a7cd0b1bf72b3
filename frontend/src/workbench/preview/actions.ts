// The preview's action: a new preview tab whose address bar takes the keyboard.
import { Globe02Icon } from "@hugeicons/core-free-icons";
import type { Action } from "../../actions";
import { focusPreviewAddressBar } from "../model/handles";
import type { WorkbenchStore } from "../model/store";

export function previewActions(workbench: () => WorkbenchStore): Action[] {
  return [
    {
      id: "tab.newPreview",
      run: () => focusPreviewAddressBar(workbench().getState().newPreviewTab("")),
      palette: {
        title: "commandPalette.cmd.tab_newPreview",
        group: "Tabs",
        keywords: ["browser", "web", "localhost", "preview"],
        icon: Globe02Icon,
      },
    },
  ];
}
