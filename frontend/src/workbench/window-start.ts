// Window behaviour every page has from its first moment: the window is created hidden and the
// page shows it once it can paint; a close request ends the window unless a guard holds it.
import { listen } from "../ipc";
import { storeWritesSettled } from "../lib/native-store";
import { keepUnchangedStyleText } from "../lib/style-text";
import { nativeWindow } from "../lib/native-plugins";
import { installTitleTooltips } from "../ui/title-tooltips";
import { installPageGuards } from "./page-guards";

type CloseGuard = () => Promise<boolean> | boolean;
let closeGuard: CloseGuard | null = null;

// A view that protects running work installs a guard; it answers whether closing may go on.
export function setCloseGuard(guard: CloseGuard | null): void {
  closeGuard = guard;
}

const beforeClose = new Set<() => void>();

/**
 * Runs `hook` when the window is about to go, before the page's last store writes are awaited:
 * a view that saves on a timer writes what it still holds. Answers the removal.
 */
export function onWindowClosing(hook: () => void): () => void {
  beforeClose.add(hook);
  return () => void beforeClose.delete(hook);
}

/** How long the last writes may keep a closing window: a native side that never answers does not. */
export const CLOSE_WRITES_LIMIT_MS = 5000;

export interface EndWindowDeps {
  destroy: () => Promise<unknown>;
  writesSettled: () => Promise<unknown>;
  limitMs: number;
}

const endWindowDeps: EndWindowDeps = {
  destroy: () => nativeWindow.destroy(),
  writesSettled: storeWritesSettled,
  limitMs: CLOSE_WRITES_LIMIT_MS,
};

/**
 * Ends the window once what the page still has to store (the layout, the settings) has reached
 * the native side, which writes it to disk as the program ends; a write made after the window
 * went would be lost.
 */
export async function endWindow(given: Partial<EndWindowDeps> = {}): Promise<void> {
  const deps = { ...endWindowDeps, ...given };
  for (const hook of [...beforeClose]) {
    try {
      hook();
    } catch (error) {
      console.error("[tavro] a closing hook failed:", error);
    }
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, deps.limitMs);
  });
  await Promise.race([deps.writesSettled().catch(() => {}), limit]);
  clearTimeout(timer);
  await deps.destroy().catch((error: unknown) => console.error("[tavro] window.destroy failed:", error));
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
  keepUnchangedStyleText();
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
    await endWindow();
  }).catch(() => {
    // Without an event connection there is no close request to answer.
  });
}
