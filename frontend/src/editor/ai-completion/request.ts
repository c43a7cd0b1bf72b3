// One model call for an inline completion, through the provider models the AI dock also uses.
import type { AutocompleteProvider } from "../../lib/prefs/schema";
import { redact } from "../../lib/redact";
import { cleanCompletion } from "./clean";
import { buildUserPrompt, FIM_SYSTEM_PROMPT } from "./prompt";

/** The completion settings, read anew at every ask. */
export interface InlineCompletionPrefs {
  enabled: boolean;
  provider: AutocompleteProvider;
  modelId: string;
  /** The pane's loaded key for the provider (or the custom endpoint). */
  apiKey: string | null;
  ollamaBaseURL: string;
  openaiCompatibleBaseURL: string;
}

export interface CompletionInput {
  prefix: string;
  suffix: string;
  path: string | null;
  language: string | null;
}

const filled = (s: string | null | undefined): boolean => typeof s === "string" && s.trim() !== "";

/**
 * Whether the chosen provider can be asked at all. Ollama needs a key as well as its address:
 * the only Ollama it reaches is the hosted one, and a request without a key would just fail.
 */
export function isProviderConfigured(prefs: Pick<InlineCompletionPrefs, "provider" | "apiKey" | "ollamaBaseURL" | "openaiCompatibleBaseURL">): boolean {
  switch (prefs.provider) {
    case "ollama":
      return filled(prefs.ollamaBaseURL) && filled(prefs.apiKey);
    case "openai-compatible":
      return filled(prefs.openaiCompatibleBaseURL);
    default:
      return filled(prefs.apiKey);
  }
}

const REASONING_MODEL = /\bgpt-oss\b/i;
const LOW_EFFORT = { reasoningEffort: "low" } as const;

/** Asks the model for the text at the cursor; the answer comes back cleaned. Throws on failure. */
export async function requestCompletion(input: CompletionInput, prefs: InlineCompletionPrefs, signal: AbortSignal): Promise<string> {
  const [{ AUTOCOMPLETE_DEFAULT_MODELS }, { buildLanguageModel }, { generateText }] = await Promise.all([
    import("../../models/catalog"),
    import("../../models/build"),
    import("ai"),
  ]);
  const modelId = prefs.modelId.trim() || AUTOCOMPLETE_DEFAULT_MODELS[prefs.provider];
  if (!modelId) throw new Error(`No autocomplete model id set for ${prefs.provider}.`);
  const model = await buildLanguageModel(prefs.provider, { [prefs.provider]: prefs.apiKey }, modelId, {
    ollamaBaseURL: prefs.ollamaBaseURL.trim() || undefined,
    openaiCompatibleBaseURL: prefs.openaiCompatibleBaseURL.trim() || undefined,
  });
  // Reasoning models spend tokens thinking before they answer.
  const reasoning = REASONING_MODEL.test(modelId);
  const result = await generateText({
    model,
    system: FIM_SYSTEM_PROMPT,
    // The file's text leaves for a model: its secrets stay here.
    prompt: redact(buildUserPrompt(input)),
    temperature: 0.2,
    maxRetries: 0,
    abortSignal: signal,
    maxOutputTokens: reasoning ? 1024 : 128,
    ...(reasoning ? { providerOptions: { cerebras: LOW_EFFORT, groq: LOW_EFFORT, openai: LOW_EFFORT } } : {}),
  });
  return cleanCompletion(result.text, input.prefix, input.suffix);
}
