// Window behaviour every page has from its first moment: the window is created hidden and the
// page shows it once it can paint; a close request ends the window unless a guard holds it.
import { listen } from "../ipc";
import { nativeWindow } from "../lib/native-plugins";
import { installTitleTooltips } from "../ui/title-tooltips";
import { installPageGuards } from "./page-guards";

type CloseGuard = () => Promise<boolean> | boolean;
let closeGuard: CloseGuard | null = null;

// A view that protects running work installs a guard; it answers whether closing may go on.
export function setCloseGuard(guard: CloseGuard | null): void {
  closeGuard = guard;
}

/** How long a page that waits for its first drawing waits at most before it shows the window. */
export const READY_LIMIT_MS = 4000;

export interface StartWindowOptions {
  answerCloseRequests: boolean;
  /**
   * Settles once the page's content is in place; the window is shown then (or after
   * READY_LIMIT_MS), so it never opens on an empty page. Without it the window shows at once.
   */
  ready?: Promise<unknown>;
}

export function startWindow(failurePrefix: string, options: StartWindowOptions): void {
  installPageGuards();
  installTitleTooltips();
  const show = () =>
    nativeWindow.show().then(
      () => true,
      (error: unknown) => {
        console.error(failurePrefix, error);
        return false;
      },
    );
  if (options.ready) {
    let shown = false;
    const showOnce = () => {
      if (shown) return;
      shown = true;
      // A failed call is tried once more, as the timed calls below do.
      void show().then((ok) => ok || setTimeout(() => void show(), 500));
    };
    void options.ready.then(showOnce, showOnce);
    setTimeout(showOnce, READY_LIMIT_MS);
  } else {
    // The second call covers a first one made before the window was ready.
    setTimeout(show, 50);
    setTimeout(show, 500);
  }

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
