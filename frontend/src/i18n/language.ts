import { prefsStore } from "../lib/prefs";
import { DEFAULT_LANGUAGE, languageReady, loadLanguage } from "./translate";

// The one place that knows where the UI language comes from. By default it is the
// `uiLanguage` preference of this window's store; a caller (tests, a page without
// preferences) can install another source with setLanguageSource.

export type LanguageGetter = () => string;
export type LanguageSubscribe = (onChange: () => void) => () => void;

interface LanguageSource {
  get: LanguageGetter;
  subscribe: LanguageSubscribe;
}

const prefsSource: LanguageSource = {
  get: () => prefsStore.getState().uiLanguage,
  subscribe: (onChange) =>
    prefsStore.subscribe((state, previous) => {
      if (state.uiLanguage !== previous.uiLanguage) onChange();
    }),
};

let source: LanguageSource = prefsSource;
const listeners = new Set<() => void>();
let detach: (() => void) | null = null;

function notify(): void {
  for (const listener of [...listeners]) listener();
}

// Listen to the source only while someone listens to us, and through one
// subscription, so swapping the source moves every mounted view along with it.
function attach(): void {
  if (detach === null && listeners.size > 0) detach = source.subscribe(notify);
}

function release(): void {
  detach?.();
  detach = null;
}

export function setLanguageSource(get: LanguageGetter, subscribe: LanguageSubscribe): void {
  release();
  source = { get, subscribe };
  attach();
  notify();
}

export function resetLanguageSource(): void {
  setLanguageSource(prefsSource.get, prefsSource.subscribe);
}

// Tables being fetched for a language that was asked for.
const awaited = new Set<string>();

/** The language the page shows: the source's, once its texts are here; English until then, so
 * that every view moves to it at once. */
export function currentLanguage(): string {
  const wanted = source.get();
  if (languageReady(wanted)) return wanted;
  if (!awaited.has(wanted)) {
    awaited.add(wanted);
    void loadLanguage(wanted).then(() => {
      awaited.delete(wanted);
      notify();
    });
  }
  return DEFAULT_LANGUAGE;
}

export function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  attach();
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) release();
  };
}

// Keeps <html lang> on the UI language, so screen readers and font fallback (CJK glyphs)
// follow it. Returns the unsubscribe function.
export function syncDocumentLanguage(root: HTMLElement = document.documentElement): () => void {
  const apply = () => {
    root.lang = currentLanguage();
  };
  apply();
  return subscribeLanguage(apply);
}
