import { useCallback, useSyncExternalStore } from "react";
import { currentLanguage, subscribeLanguage } from "./language";
import { type AnyKey, translate } from "./translate";
import type { MessageParams } from "./types";

export type TFunction = (key: AnyKey, params?: MessageParams) => string;

export function useLanguage(): string {
  return useSyncExternalStore(subscribeLanguage, currentLanguage, currentLanguage);
}

// Texts for the current UI language; the view renders again when it changes.
export function useT(): TFunction {
  const language = useLanguage();
  return useCallback<TFunction>((key, params) => translate(language, key, params), [language]);
}

// For code outside views (toasts, handlers): the language at the moment of the call.
export function translateNow(key: AnyKey, params?: MessageParams): string {
  return translate(currentLanguage(), key, params);
}
