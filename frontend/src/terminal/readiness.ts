// What a terminal waits for before it opens: the preferences (which shell) and the fonts (an
// emulator measures its cells once they are in). Each is asked for once.
import { preloadMonoFont } from "../appearance/fonts";
import { prefsStore } from "../lib/prefs";

let prefsReady: Promise<void> | null = null;
let fontsReady: Promise<void> | null = null;

/** The preferences a shell is opened with (which shell). */
export function prefsReadiness(): Promise<void> {
  prefsReady ??= prefsStore
    .getState()
    .init()
    .catch((err: unknown) => console.warn("[tavro] terminal preferences unavailable:", err));
  return prefsReady;
}

/** The preferences and the fonts: an emulator measures its cells once the fonts are in. */
export function readiness(): Promise<void> {
  fontsReady ??= (async () => {
    const prefsLoad = prefsReadiness();
    await preloadMonoFont();
    try {
      await document.fonts?.ready;
    } catch {
      // no font loading interface
    }
    await prefsLoad;
  })();
  return fontsReady;
}
