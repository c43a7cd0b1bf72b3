// The update check the main window runs at start; the dialog's code loads once it has found
// something to show.
import { useUpdater } from "../../update";
import { lazyView } from "../../ui";
import { updateDialogShown } from "./update-shown";

const UpdateDialogView = lazyView(() => import("./UpdateDialog").then((m) => m.UpdateDialogView));

export function UpdateDialog() {
  const { status, install, dismiss } = useUpdater();
  return <UpdateDialogView wanted={updateDialogShown(status)} status={status} install={install} dismiss={dismiss} />;
}
