export { cleanCompletion } from "./clean";
export { inlineCompletion, type InlineCompletionConfig } from "./extension";
export { createCompletionPrefsSource } from "./prefs";
export { type InlineCompletionPrefs, isProviderConfigured, requestCompletion } from "./request";
export { shouldTrigger } from "./trigger";
