export { en } from "./en";
export type { EnglishTexts } from "./en-settings";
export { formatMessage, placeholdersOf } from "./format";
export {
  currentLanguage,
  type LanguageGetter,
  type LanguageSubscribe,
  resetLanguageSource,
  setLanguageSource,
  subscribeLanguage,
  syncDocumentLanguage,
} from "./language";
export {
  addEnglishTexts,
  type AnyKey,
  DEFAULT_LANGUAGE,
  isLanguageId,
  LANGUAGES,
  languageReady,
  loadLanguage,
  type LanguageId,
  lookup,
  type TranslationKey,
  translate,
  translateFrom,
} from "./translate";
export type { MessageParams, TranslationTree } from "./types";
export { type TFunction, translateNow, useLanguage, useT } from "./use-t";
