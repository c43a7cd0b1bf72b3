// Models: the claude agent's card, voice typing, the token saver, whether an agent may read the terminal on its
// own, and the providers that work with the user's own keys (OpenRouter and Ollama) with the
// model chat starts with. Keys are read when the section opens and kept only in this view.
import { Add01Icon, ArrowDown01Icon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import * as DropdownMenu from "radix-ui/dropdown-menu";
import { useEffect, useState } from "react";
import { toast } from "../../lib/toast";
import { ClaudeAccountCard } from "../../ai/signin";
import { AI_MODELS, type ApiKeyMap, getProvider, resolveModel } from "../../models/catalog";
import { ProviderIcon } from "../../ai/providers/ProviderIcon";
import { useLanguage, useT } from "../../i18n";
import { nativeOpener } from "../../lib/native-plugins";
import {
  type CustomEndpoint,
  PREF_DEFAULTS,
  prefsStore,
  setAiTerminalTool,
  setAiTokenSaver,
  setDefaultModelId,
  setOllamaBaseURL,
  setOllamaModelId,
  setOpenrouterModelId,
} from "../../lib/prefs";
import {
  deleteApiKey,
  deleteCompatKey,
  getAllApiKeys,
  getCompatKeys,
  notifyAiKeysChanged,
  onAiKeysChanged,
  setApiKey,
  setCompatKey,
} from "../../models/secrets";
import { errorText, withoutItem } from "../../lib/utils";
import { Badge, Button, Input, withFocusReturn } from "../../ui";
import { GroupCaption, logWrite, PrefSwitch, PrefToggle, Rows, SectionHeader, SettingRow, showSettingsSection } from "../widgets";
import { VoiceCard } from "./VoiceCard";

/** The providers this block manages, in table order. */
const ADVANCED_PROVIDERS = ["openrouter", "ollama"] as const;
type AdvancedProvider = (typeof ADVANCED_PROVIDERS)[number];

const MODEL_ID_PREF = { openrouter: "openrouterModelId", ollama: "ollamaModelId" } as const;
const WRITE_MODEL_ID = { openrouter: setOpenrouterModelId, ollama: setOllamaModelId } as const;

/** The Ollama provider always talks to the hosted cloud. */
const HOSTED_OLLAMA_BASE_URL = PREF_DEFAULTS.ollamaBaseURL;

/** A stored key as shown: its first and last four characters around eight dots. */
export function maskKey(key: string): string {
  // A short key would be shown whole by its ends: then only the dots.
  if (key.length < 12) return "••••••••";
  return `${key.slice(0, 4)}••••••••${key.slice(-4)}`;
}

const MENU_ITEM =
  "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground data-disabled:opacity-50";
const MENU_CONTENT = "tavro-pill-in z-50 min-w-56 rounded-lg border border-border bg-popover p-1 text-xs text-popover-foreground shadow-lg";

function openDocs(url: string) {
  nativeOpener.openUrl(url).catch((error: unknown) => console.error("[tavro] opening the provider's page failed:", error));
}

function TokenSaverCard() {
  const t = useT();
  const language = useLanguage();
  const on = prefsStore((s) => s.aiTokenSaver);
  const saved = prefsStore((s) => s.aiTokenSaverSaved);
  let status = null;
  if (saved > 0) {
    status = (
      <button
        type="button"
        data-testid="token-saver-saved"
        className="text-primary underline-offset-2 hover:underline"
        onClick={() => showSettingsSection("usage")}
      >
        {t("settings.sections.models.tokenSaver.saved", { tokens: new Intl.NumberFormat(language).format(saved) })}
      </button>
    );
  } else if (on) {
    status = <span>{t("settings.sections.models.tokenSaver.empty")}</span>;
  }
  return (
    <SettingRow
      testId="pref-aiTokenSaver"
      title={t("settings.sections.models.tokenSaver.title")}
      description={
        <>
          <span className="block">{t("settings.sections.models.tokenSaver.body")}</span>
          {status && <span className="mt-1 block">{status}</span>}
        </>
      }
    >
      <PrefToggle pref="aiTokenSaver" label={t("settings.sections.models.tokenSaver.title")} write={setAiTokenSaver} />
    </SettingRow>
  );
}

function ProviderCard({ id, apiKey, onRemove }: { id: AdvancedProvider; apiKey: string | null; onRemove: () => void }) {
  const t = useT();
  const provider = getProvider(id);
  const stored = prefsStore((s) => s[MODEL_ID_PREF[id]]);
  const [modelDraft, setModelDraft] = useState(stored);
  useEffect(() => setModelDraft(stored), [stored]);
  const meta = `settings.sections.models.meta.${id}` as const;

  const saveModelId = () => {
    const next = modelDraft.trim();
    if (next === stored.trim()) return;
    void WRITE_MODEL_ID[id](next).catch(logWrite(MODEL_ID_PREF[id]));
  };
  const removeKey = () => void deleteApiKey(id).then(() => notifyAiKeysChanged());

  return (
    <div data-testid={`provider-card-${id}`} className="rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div className="flex items-center gap-2">
        <ProviderIcon provider={id} />
        <span className="text-[12.5px] font-medium">{provider.label}</span>
        {apiKey && stored.trim() && <Badge variant="secondary">{t("settings.sections.models.providers.connected")}</Badge>}
        <div className="ml-auto flex items-center gap-1">
          <Button variant="ghost" size="xs" onClick={() => openDocs(provider.docsUrl)}>
            {t("settings.sections.models.providers.docs")}
          </Button>
          <Button variant="ghost" size="xs" data-testid={`provider-remove-${id}`} onClick={onRemove}>
            {t("settings.sections.models.providers.remove")}
          </Button>
        </div>
      </div>
      <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t(`${meta}.description`)}</p>
      <label className="mt-3 block text-[11px] font-medium">
        {t("settings.sections.models.providers.modelId")}
        <Input
          data-testid={`provider-model-${id}`}
          className="mt-1 h-7 text-xs"
          value={modelDraft}
          placeholder={t(`${meta}.modelPlaceholder`)}
          onChange={(e) => setModelDraft(e.target.value)}
          onBlur={saveModelId}
        />
      </label>
      {!modelDraft.trim() && provider.modelsUrl && (
        <p className="mt-1 text-[10.5px] text-muted-foreground">{t(`${meta}.modelHint`, { url: provider.modelsUrl })}</p>
      )}
      <div className="mt-3 text-[11px] font-medium">{t("settings.sections.models.providers.apiKey")}</div>
      <KeyField
        ids={{ key: `provider-key-${id}`, removeKey: `provider-remove-key-${id}`, input: `provider-key-input-${id}`, save: `provider-save-key-${id}` }}
        apiKey={apiKey}
        placeholder={t(`${meta}.keyPlaceholder`)}
        onSave={(key) => setApiKey(id, key)}
        onRemove={removeKey}
      />
    </div>
  );
}

/** The test ids of a key field's parts. */
interface KeyFieldIds {
  key: string;
  removeKey: string;
  input: string;
  save: string;
}

/** A key field: the stored key masked with its remove button, or a password field to store one. */
function KeyField({
  ids,
  apiKey,
  placeholder,
  onSave,
  onRemove,
}: {
  ids: KeyFieldIds;
  apiKey: string | null;
  placeholder: string;
  onSave: (key: string) => Promise<void>;
  onRemove: () => void;
}) {
  const t = useT();
  const [draft, setDraft] = useState("");
  const save = () => {
    const value = draft.trim();
    if (!value) return;
    onSave(value).then(
      () => {
        setDraft("");
        void notifyAiKeysChanged();
      },
      (error: unknown) => toast.error(errorText(error)),
    );
  };
  if (apiKey) {
    return (
      <div className="mt-1 flex items-center gap-2">
        <code data-testid={ids.key} className="rounded bg-muted px-1.5 py-0.5 text-[11px]">
          {maskKey(apiKey)}
        </code>
        <Button variant="ghost" size="xs" data-testid={ids.removeKey} onClick={onRemove}>
          {t("settings.sections.models.providers.removeKey")}
        </Button>
      </div>
    );
  }
  return (
    <form
      className="mt-1 flex items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <Input
        data-testid={ids.input}
        type="password"
        autoComplete="off"
        className="h-7 text-xs"
        value={draft}
        placeholder={placeholder}
        onChange={(e) => setDraft(e.target.value)}
      />
      <Button type="submit" size="xs" data-testid={ids.save} disabled={!draft.trim()}>
        {t("settings.sections.models.providers.save")}
      </Button>
    </form>
  );
}

/**
 * An OpenAI-compatible endpoint the model picker offers (from the settings file): where it is and
 * which model it serves, and its key, which this card stores. A refused key leads here.
 */
function EndpointCard({ endpoint, apiKey }: { endpoint: CustomEndpoint; apiKey: string | null }) {
  const t = useT();
  const removeKey = () => void deleteCompatKey(endpoint.id).then(() => notifyAiKeysChanged());
  return (
    <div data-testid={`endpoint-card-${endpoint.id}`} className="rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div className="flex items-center gap-2">
        <ProviderIcon provider="openai-compatible" />
        <span className="text-[12.5px] font-medium">{endpoint.name || getProvider("openai-compatible").label}</span>
        {apiKey && <Badge variant="secondary">{t("settings.sections.models.providers.connected")}</Badge>}
      </div>
      <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.models.endpoints.description")}</p>
      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-[11px]">
        <dt className="font-medium">{t("settings.sections.models.providers.baseURL")}</dt>
        <dd data-testid={`endpoint-url-${endpoint.id}`} className="truncate text-muted-foreground" title={endpoint.baseURL}>
          {endpoint.baseURL}
        </dd>
        <dt className="font-medium">{t("settings.sections.models.providers.modelId")}</dt>
        <dd className="truncate text-muted-foreground">{endpoint.modelId}</dd>
      </dl>
      <div className="mt-3 text-[11px] font-medium">{t("settings.sections.models.providers.apiKey")}</div>
      <KeyField
        ids={{
          key: `endpoint-key-${endpoint.id}`,
          removeKey: `endpoint-remove-key-${endpoint.id}`,
          input: `endpoint-key-input-${endpoint.id}`,
          save: `endpoint-save-key-${endpoint.id}`,
        }}
        apiKey={apiKey}
        placeholder={t("settings.sections.models.endpoints.keyPlaceholder")}
        onSave={(key) => setCompatKey(endpoint.id, key)}
        onRemove={removeKey}
      />
    </div>
  );
}

/** The custom endpoints' keys, read when the section opens and again when any window changes one. */
function useEndpointKeys(endpoints: readonly CustomEndpoint[]): Record<string, string | null> {
  const [keys, setKeys] = useState<Record<string, string | null>>({});
  const ids = endpoints.map((e) => e.id).join("\n");
  useEffect(() => {
    let live = true;
    const load = () =>
      void getCompatKeys(endpoints).then((k) => {
        if (live) setKeys(k);
      });
    load();
    const off = onAiKeysChanged(load);
    return () => {
      live = false;
      off();
    };
    // The list's ids say when to read again; the array itself is new at every store change.
  }, [ids]);
  return keys;
}

function DefaultModelChooser({ keys }: { keys: ApiKeyMap }) {
  const t = useT();
  const current = prefsStore((s) => s.defaultModelId);
  const endpoints = prefsStore((s) => s.customEndpoints);
  const usable = AI_MODELS.filter((m) => keys[m.provider]);
  if (usable.length === 0) return null;
  let label = current;
  try {
    label = resolveModel(current, endpoints).label;
  } catch {
    // An id the catalogue does not know shows as it is.
  }
  return (
    <SettingRow
      testId="default-model"
      title={t("settings.sections.models.defaultModel.title")}
      description={t("settings.sections.models.defaultModel.description")}
    >
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <Button variant="outline" size="sm" data-testid="default-model-button" aria-label={t("settings.sections.models.defaultModel.label")}>
            {label}
            <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={1.75} />
          </Button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={4} className={MENU_CONTENT} onCloseAutoFocus={withFocusReturn()}>
            {usable.map((m) => (
              <DropdownMenu.Item key={m.id} className={MENU_ITEM} onSelect={() => void setDefaultModelId(m.id).catch(logWrite("defaultModelId"))}>
                <span className="w-3.5">{m.id === current && <HugeiconsIcon icon={Tick02Icon} size={13} strokeWidth={2} />}</span>
                <ProviderIcon provider={m.provider} />
                <span className="font-medium">{m.label}</span>
                <span className="ml-auto pl-3 text-muted-foreground">{m.hint}</span>
              </DropdownMenu.Item>
            ))}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </SettingRow>
  );
}

function AdvancedProviders({ keys }: { keys: ApiKeyMap }) {
  const t = useT();
  const openrouterModelId = prefsStore((s) => s.openrouterModelId);
  const ollamaModelId = prefsStore((s) => s.ollamaModelId);
  const modelIds = { openrouter: openrouterModelId, ollama: ollamaModelId };
  const [added, setAdded] = useState<ReadonlySet<AdvancedProvider>>(new Set());
  const [hidden, setHidden] = useState<ReadonlySet<AdvancedProvider>>(new Set());
  const hasData = (id: AdvancedProvider) => Boolean(keys[id]) || modelIds[id].trim() !== "";
  const shown = ADVANCED_PROVIDERS.filter((id) => !hidden.has(id) && (added.has(id) || hasData(id)));
  const addable = ADVANCED_PROVIDERS.filter((id) => !shown.includes(id));
  const endpoints = prefsStore((s) => s.customEndpoints);
  const endpointKeys = useEndpointKeys(endpoints);

  const add = (id: AdvancedProvider) => {
    setAdded((s) => new Set(s).add(id));
    setHidden((s) => withoutItem(s, id));
  };
  const remove = (id: AdvancedProvider) => {
    setHidden((s) => new Set(s).add(id));
    setAdded((s) => withoutItem(s, id));
    void WRITE_MODEL_ID[id]("").catch(logWrite(MODEL_ID_PREF[id]));
    void deleteApiKey(id).then(() => notifyAiKeysChanged());
  };

  return (
    <>
      <GroupCaption
        right={
          <DropdownMenu.Root>
            <DropdownMenu.Trigger asChild>
              <Button variant="outline" size="xs" data-testid="provider-add" disabled={addable.length === 0}>
                <HugeiconsIcon icon={Add01Icon} size={12} strokeWidth={2} />
                {t("settings.sections.models.providers.add")}
              </Button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content align="end" sideOffset={4} className={MENU_CONTENT} onCloseAutoFocus={withFocusReturn()}>
                {addable.map((id) => (
                  <DropdownMenu.Item key={id} className={MENU_ITEM} data-testid={`provider-add-${id}`} onSelect={() => add(id)}>
                    <ProviderIcon provider={id} />
                    <span className="font-medium">{getProvider(id).label}</span>
                  </DropdownMenu.Item>
                ))}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        }
      >
        {t("settings.sections.models.advanced.label")}
      </GroupCaption>
      <p className="-mt-1 mb-2 text-[10.5px] text-muted-foreground">{t("settings.sections.models.advanced.hint")}</p>
      <Rows>
        {endpoints.map((e) => (
          <EndpointCard key={e.id} endpoint={e} apiKey={endpointKeys[e.id] ?? null} />
        ))}
        {shown.length === 0 && endpoints.length === 0 ? (
          <div data-testid="providers-empty" className="rounded-lg border border-dashed border-border px-3.5 py-4 text-center">
            <p className="text-[12px] font-medium">{t("settings.sections.models.providers.emptyTitle")}</p>
            <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.models.providers.emptyBody")}</p>
          </div>
        ) : (
          shown.map((id) => <ProviderCard key={id} id={id} apiKey={keys[id]} onRemove={() => remove(id)} />)
        )}
        <DefaultModelChooser keys={keys} />
      </Rows>
    </>
  );
}

/** The stored keys, read when the section opens and again when any window changes one. */
function useStoredKeys(): ApiKeyMap | null {
  const [keys, setKeys] = useState<ApiKeyMap | null>(null);
  useEffect(() => {
    let live = true;
    const load = () => void getAllApiKeys().then((k) => live && setKeys(k));
    load();
    const stop = onAiKeysChanged(load);
    return () => {
      live = false;
      stop();
    };
  }, []);
  return keys;
}

export function ModelsSection() {
  const t = useT();
  const keys = useStoredKeys();
  const hydrated = prefsStore((s) => s.hydrated);
  const ollamaBaseURL = prefsStore((s) => s.ollamaBaseURL);
  useEffect(() => {
    if (hydrated && ollamaBaseURL !== HOSTED_OLLAMA_BASE_URL) void setOllamaBaseURL(HOSTED_OLLAMA_BASE_URL).catch(logWrite("ollamaBaseURL"));
  }, [hydrated, ollamaBaseURL]);

  return (
    <div>
      <SectionHeader title={t("settings.sections.models.title")} description={t("settings.sections.models.description")} />
      <Rows>
        <ClaudeAccountCard />
        <VoiceCard />
        <TokenSaverCard />
        <PrefSwitch pref="aiTerminalTool" text="settings.sections.models.terminalTool" write={setAiTerminalTool} />
      </Rows>
      {keys === null ? (
        <p data-testid="models-loading" className="mt-6 text-xs text-muted-foreground">
          {t("settings.sections.models.loading")}
        </p>
      ) : (
        <AdvancedProviders keys={keys} />
      )}
    </div>
  );
}
