import { en } from "./en";
import type { EnglishTexts } from "./en-settings";
import { formatMessage } from "./format";
import type { KeyOf, MessageParams, TranslationTree } from "./types";

export const LANGUAGES = [
  { id: "en", label: "English" },
  { id: "ja", label: "日本語" },
] as const;

export type LanguageId = (typeof LANGUAGES)[number]["id"];

export const DEFAULT_LANGUAGE: LanguageId = "en";

// English is always there (every lookup ends in it); another language's table is a chunk of its
// own, fetched when that language is first asked for.
const tables: Partial<Record<LanguageId, TranslationTree>> = { en };

// A group in both trees holds the members of both.
function merged(base: TranslationTree, more: TranslationTree): TranslationTree {
  const out: Record<string, string | TranslationTree> = { ...base };
  for (const [name, node] of Object.entries(more)) {
    const own = out[name];
    out[name] = typeof own === "object" && typeof node === "object" ? merged(own, node) : node;
  }
  return out;
}

/** Adds English texts that a page loads with its own code (the settings page's). */
export function addEnglishTexts(more: TranslationTree): void {
  tables.en = merged(tables.en ?? en, more);
}
const fetchers: Readonly<Record<Exclude<LanguageId, "en">, () => Promise<TranslationTree>>> = {
  ja: () => import("./ja").then((m) => m.ja),
};
const loading = new Map<LanguageId, Promise<void>>();
// A table that failed to load is not asked for again: the language shows in English.
const failed = new Set<LanguageId>();

/** Whether `language`'s texts can be shown now: its table is here, or none is to come. */
export function languageReady(language: string): boolean {
  return !isLanguageId(language) || tables[language] !== undefined || failed.has(language);
}

/** Fetches the language's table once; settles when it is there (or failed, with English left). */
export function loadLanguage(language: string): Promise<void> {
  if (languageReady(language)) return Promise.resolve();
  const id = language as Exclude<LanguageId, "en">;
  let load = loading.get(id);
  if (!load) {
    load = fetchers[id]().then(
      (table) => {
        tables[id] = table;
      },
      (error: unknown) => {
        failed.add(id);
        console.error(`[tavro] the ${id} texts failed to load:`, error);
      },
    );
    loading.set(id, load);
  }
  return load;
}

export type TranslationKey = KeyOf<EnglishTexts>;

// Known keys autocomplete; keys built at run time (`commandPalette.group.${g}`) are
// plain strings and fall back to themselves when they name no text.
export type AnyKey = TranslationKey | (string & {});

export function isLanguageId(value: unknown): value is LanguageId {
  return LANGUAGES.some((lang) => lang.id === value);
}

// The text at `key` in one table, or undefined when the path is missing or ends
// at a group. Only own members count, so "toString" and the like never match.
export function lookup(table: TranslationTree, key: string): string | undefined {
  let node: string | TranslationTree = table;
  for (const segment of key.split(".")) {
    if (typeof node === "string" || !Object.hasOwn(node, segment)) return undefined;
    node = node[segment] as string | TranslationTree;
  }
  return typeof node === "string" ? node : undefined;
}

// Lookup order: the language's table, then English, then the key itself.
export function translateFrom(
  tables: Readonly<Record<string, TranslationTree>>,
  language: string,
  key: string,
): string {
  const own = Object.hasOwn(tables, language) ? tables[language] : undefined;
  const fromOwn = own ? lookup(own, key) : undefined;
  if (fromOwn !== undefined) return fromOwn;
  const english = tables[DEFAULT_LANGUAGE];
  return (english ? lookup(english, key) : undefined) ?? key;
}

export function translate(language: string, key: AnyKey, params?: MessageParams): string {
  return formatMessage(translateFrom(tables, language, key), params);
}
