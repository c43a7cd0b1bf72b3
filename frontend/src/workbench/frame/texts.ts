// Texts of the frame and the window lifecycle, looked up in the translation tables.
import { type MessageParams, translateNow, type TranslationKey, useT } from "../../i18n";

export type ShellTextKey = Extract<
  TranslationKey,
  `frame.${string}` | `statusbar.${string}` | `sidebar.${string}` | `lifecycle.${string}`
>;
export type ShellText = (key: ShellTextKey, params?: MessageParams) => string;

export function useShellText(): ShellText {
  return useT();
}

/** For code outside views: the text in the language of the moment. */
export function shellTextNow(key: ShellTextKey, params?: MessageParams): string {
  return translateNow(key, params);
}
