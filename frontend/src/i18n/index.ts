export { en } from "./en";
export { formatMessage, placeholdersOf } from "./format";
export { ja } from "./ja";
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
  type AnyKey,
  DEFAULT_LANGUAGE,
  isLanguageId,
  LANGUAGES,
  type LanguageId,
  lookup,
  TRANSLATIONS,
  type TranslationKey,
  translate,
  translateFrom,
} from "./translate";
export type { MessageParams, TranslationTree } from "./types";
export { type TFunction, translateNow, useLanguage, useT } from "./use-t";
