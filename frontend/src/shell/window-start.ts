// Window behaviour every page has from its first moment: the window is created hidden and the
// page shows it once it can paint; a close request ends the window unless a guard holds it.
import { listen } from "../ipc";
import { nativeWindow } from "../lib/native-plugins";
import { installPageGuards } from "./page-guards";

type CloseGuard = () => Promise<boolean> | boolean;
let closeGuard: CloseGuard | null = null;

// A view that protects running work installs a guard; it answers whether closing may go on.
export function setCloseGuard(guard: CloseGuard | null): void {
  closeGuard = guard;
}

export function startWindow(failurePrefix: string, options: { answerCloseRequests: boolean }): void {
  installPageGuards();
  const show = () =>
    nativeWindow.show().catch((error: unknown) => console.error(failurePrefix, error));
  // The second call covers a first one made before the window was ready.
  setTimeout(show, 50);
  setTimeout(show, 500);

  if (!options.answerCloseRequests) return;
  void listen("tavro://close-requested", async () => {
    if (closeGuard && !(await closeGuard())) return;
    await nativeWindow.destroy().catch((error: unknown) =>
      console.error("[tavro] window.destroy failed:", error),
    );
  }).catch(() => {
    // Without an event connection there is no close request to answer.
  });
}
