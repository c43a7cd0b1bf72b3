// The inline-completion rows of the Editor section: the switch, and while it is on the provider
// and model. A provider without its key gets a pointer to the Models section instead of requests.
import { type KeyboardEvent, useEffect, useState } from "react";
import { AUTOCOMPLETE_DEFAULT_MODELS } from "../../models/catalog";
import { completionPrefsFrom, loadCompletionKey } from "../../editor/ai-completion/prefs";
import { isProviderConfigured } from "../../editor/ai-completion/request";
import { useT } from "../../i18n";
import { type AutocompleteProvider, onAiKeysChanged, prefsStore, setAutocompleteEnabled, setAutocompleteModelId, setAutocompleteProvider } from "../../lib/prefs";
import { Input } from "../../ui";
import { logWrite, SelectRow, SettingRow, showSettingsSection, Switch } from "../widgets";

const PROVIDERS: ReadonlyArray<{ value: AutocompleteProvider; label: string }> = [
  { value: "anthropic", label: "Anthropic" },
  { value: "openrouter", label: "OpenRouter" },
  { value: "ollama", label: "Ollama" },
];

/** Whether the chosen provider has what a request needs; null until its key has been read. */
function useProviderConfigured(): boolean | null {
  const provider = prefsStore((s) => s.autocompleteProvider);
  const modelId = prefsStore((s) => s.autocompleteModelId);
  const [key, setKey] = useState<{ for: string; value: string | null } | null>(null);
  const [generation, setGeneration] = useState(0);
  const tag = `${provider}\u0000${modelId}`;
  useEffect(() => {
    let live = true;
    void loadCompletionKey({ autocompleteProvider: provider, autocompleteModelId: modelId }).then((value) => live && setKey({ for: tag, value }));
    return () => {
      live = false;
    };
  }, [provider, modelId, tag, generation]);
  useEffect(() => {
    return onAiKeysChanged(() => setGeneration((g) => g + 1));
  }, []);
  const prefs = prefsStore();
  if (!key || key.for !== tag) return null;
  return isProviderConfigured(completionPrefsFrom(prefs, key.value));
}

function ModelField({ label, placeholder }: { label: string; placeholder: string }) {
  const stored = prefsStore((s) => s.autocompleteModelId);
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text === null) return;
    const value = text.trim();
    setText(null);
    if (value !== stored) void setAutocompleteModelId(value).catch(logWrite("completion model"));
  };
  return (
    <Input
      aria-label={label}
      data-testid="autocomplete-model"
      className="h-7 w-56 text-xs"
      value={text ?? stored}
      placeholder={placeholder}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
        if (e.key === "Enter") commit();
      }}
    />
  );
}

export function InlineCompletionSettings() {
  const t = useT();
  const k = (key: string) => t(`settings.sections.editor.autocomplete.${key}` as never);
  const enabled = prefsStore((s) => s.autocompleteEnabled);
  const provider = prefsStore((s) => s.autocompleteProvider);
  const configured = useProviderConfigured();
  const defaultModel = AUTOCOMPLETE_DEFAULT_MODELS[provider];
  const openModels = () => showSettingsSection("models");

  return (
    <>
      <SettingRow
        title={k("title")}
        description={
          <>
            {k("description")}
            {enabled && configured === false && (
              <button type="button" data-testid="autocomplete-connect" className="mt-1 block text-left text-primary underline underline-offset-2" onClick={openModels}>
                {k("connectProvider")}
              </button>
            )}
          </>
        }
      >
        <Switch checked={enabled} label={k("title")} onCheckedChange={(v) => void setAutocompleteEnabled(v).catch(logWrite("suggest as I type"))} />
      </SettingRow>
      {enabled && (
        <>
          <SelectRow
            title={k("provider")}
            testId="autocomplete-provider"
            value={provider}
            options={PROVIDERS}
            onValueChange={(v) => void setAutocompleteProvider(v as AutocompleteProvider).catch(logWrite("completion provider"))}
          />
          <SettingRow title={k("model")} description={k("modelDescription")}>
            <ModelField label={k("model")} placeholder={defaultModel || k("modelPlaceholder")} />
          </SettingRow>
        </>
      )}
    </>
  );
}
