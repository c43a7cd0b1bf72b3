// The completion settings of one editor pane: the preferences as they are at each ask, plus the
// provider's key, which the pane reads from the credential store and holds only in memory.
import { getCompatKey, getApiKey } from "../../models/secrets";
import { onAiKeysChanged, type PrefsState, prefsStore } from "../../lib/prefs";
import { COMPAT_MODEL_PREFIX, type CustomEndpoint, type Prefs } from "../../lib/prefs/schema";
import type { InlineCompletionPrefs } from "./request";

type CompletionPrefKeys =
  | "autocompleteEnabled"
  | "autocompleteProvider"
  | "autocompleteModelId"
  | "ollamaModelId"
  | "ollamaBaseURL"
  | "openrouterModelId"
  | "openaiCompatibleBaseURL"
  | "customEndpoints";

/** The custom endpoint a "compat-" model id names, or null. */
export function completionEndpoint(prefs: Pick<Prefs, "autocompleteModelId" | "customEndpoints">): CustomEndpoint | null {
  const id = prefs.autocompleteModelId;
  if (!id.startsWith(COMPAT_MODEL_PREFIX)) return null;
  const endpointId = id.slice(COMPAT_MODEL_PREFIX.length);
  return prefs.customEndpoints.find((e) => e.id === endpointId) ?? null;
}

export function completionPrefsFrom(prefs: Pick<Prefs, CompletionPrefKeys>, apiKey: string | null): InlineCompletionPrefs {
  const provider = prefs.autocompleteProvider;
  const endpoint = provider === "openai-compatible" ? completionEndpoint(prefs) : null;
  const modelId =
    provider === "ollama"
      ? prefs.ollamaModelId
      : provider === "openai-compatible"
        ? (endpoint?.modelId ?? "")
        : provider === "openrouter"
          ? prefs.openrouterModelId
          : prefs.autocompleteModelId;
  return {
    enabled: prefs.autocompleteEnabled,
    provider,
    modelId,
    apiKey,
    ollamaBaseURL: prefs.ollamaBaseURL,
    openaiCompatibleBaseURL: endpoint?.baseURL || prefs.openaiCompatibleBaseURL,
  };
}

/** The key the completer uses: the custom endpoint's for a compatible endpoint, else the provider's. */
export function loadCompletionKey(prefs: Pick<Prefs, "autocompleteProvider" | "autocompleteModelId">): Promise<string | null> {
  if (prefs.autocompleteProvider === "openai-compatible") {
    const id = prefs.autocompleteModelId;
    return id.startsWith(COMPAT_MODEL_PREFIX) ? getCompatKey(id.slice(COMPAT_MODEL_PREFIX.length)) : Promise.resolve(null);
  }
  return getApiKey(prefs.autocompleteProvider);
}

export interface CompletionPrefsSource {
  getPrefs: () => InlineCompletionPrefs;
  dispose: () => void;
}

/**
 * A pane's settings source: loads the key now, again when the keys change anywhere and when the
 * provider or model preference changes. A slower, older read never overwrites a newer one.
 */
export function createCompletionPrefsSource(): CompletionPrefsSource {
  let apiKey: string | null = null;
  let generation = 0;
  let live = true;
  const load = () => {
    const mine = ++generation;
    void loadCompletionKey(prefsStore.getState()).then((key) => {
      if (live && mine === generation) apiKey = key;
    });
  };
  load();
  const stopPrefs = prefsStore.subscribe((next: PrefsState, prev: PrefsState) => {
    if (next.autocompleteProvider !== prev.autocompleteProvider || next.autocompleteModelId !== prev.autocompleteModelId) load();
  });
  const stopKeys = onAiKeysChanged(load);
  return {
    getPrefs: () => completionPrefsFrom(prefsStore.getState(), apiKey),
    dispose: () => {
      live = false;
      stopPrefs();
      stopKeys();
    },
  };
}
