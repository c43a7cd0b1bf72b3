// The provider options a model is built with: the preferences and the dock's endpoint keys, read
// at the time of the call.
import { prefsStore } from "../../lib/prefs";
import { useChatStore } from "../chat-store";
import type { ModelOptions } from "../../models/build";

export function selectedModelOptions(): ModelOptions {
  const prefs = prefsStore.getState();
  return {
    ollamaBaseURL: prefs.ollamaBaseURL,
    ollamaModelId: prefs.ollamaModelId,
    openaiCompatibleBaseURL: prefs.openaiCompatibleBaseURL,
    openaiCompatibleModelId: prefs.openaiCompatibleModelId,
    openrouterModelId: prefs.openrouterModelId,
    customEndpoints: prefs.customEndpoints,
    customEndpointKeys: useChatStore.getState().customEndpointKeys,
  };
}
