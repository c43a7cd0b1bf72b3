// vi.waitFor gives up after 1 s unless told otherwise; on a loaded machine a sound test can take
// longer to settle. A limit against hangs, not a speed check.
import { vi } from "vitest";
import { enSettings } from "../i18n/en-settings";
import { addEnglishTexts } from "../i18n/translate";

const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === "number" ? options : { timeout: 10_000, ...options })) as typeof vi.waitFor;

// Views are tried alone, out of their page: every English text is there, as on the settings page.
addEnglishTexts(enSettings);

// Views' tests find the menus' code there, as a page does once the user has pointed at anything;
// the first use before it arrives is tried in ui/lazy-floating.test.tsx.
await (await import("../ui/lazy-floating")).loadFloating();
