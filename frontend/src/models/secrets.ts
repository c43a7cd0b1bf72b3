// How the front end names and reads the API keys kept in the credential store. Reads swallow
// every failure into null, so an unreachable credential store looks like a missing key; only
// storing a key reports failures.
import { AI_PROVIDERS, type ApiKeyMap, type ProviderInfo } from "./catalog";
import { native } from "../lib/native";

export { notifyAiKeysChanged, onAiKeysChanged } from "../lib/prefs";

export const AI_SECRETS_SERVICE = "tavro-ai";

export const EMPTY_API_KEYS: Readonly<ApiKeyMap> = Object.freeze({
  anthropic: null,
  openrouter: null,
  "openai-compatible": null,
  ollama: null,
});

/** The account under which the custom endpoint with this id keeps its key. */
export function compatKeyAccount(endpointId: string): string {
  return `compat-${endpointId}-api-key`;
}

function findProvider(provider: string): ProviderInfo | undefined {
  return AI_PROVIDERS.find((p) => p.id === provider);
}

// A provider uses a key when it needs one or takes one optionally.
function usesKey(p: ProviderInfo): boolean {
  return p.keyringAccount !== "";
}

function keyOrNull(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

async function readKey(account: string): Promise<string | null> {
  try {
    return keyOrNull(await native.secretsGet({ service: AI_SECRETS_SERVICE, account }));
  } catch {
    return null;
  }
}

/** The accounts' keys in one call, aligned with `accounts`; rejects when the call fails. */
async function readKeys(accounts: string[]): Promise<Array<string | null>> {
  const reply = await native.secretsGetAll({ service: AI_SECRETS_SERVICE, accounts });
  if (!Array.isArray(reply)) throw "secrets_get_all answered no list";
  return accounts.map((_, i) => keyOrNull(reply[i]));
}

export async function getApiKey(provider: string): Promise<string | null> {
  const p = findProvider(provider);
  if (!p || !usesKey(p)) return null;
  return readKey(p.keyringAccount);
}

export async function setApiKey(provider: string, key: string): Promise<void> {
  const p = findProvider(provider);
  if (!p) throw `Unknown provider: ${provider}`;
  if (!usesKey(p)) throw `${provider} does not use an API key`;
  const password = key.trim();
  if (password === "") throw "API key is empty";
  await native.secretsSet({ service: AI_SECRETS_SERVICE, account: p.keyringAccount, password });
}

export async function deleteApiKey(provider: string): Promise<void> {
  const p = findProvider(provider);
  if (!p || !usesKey(p)) return;
  try {
    await native.secretsDelete({ service: AI_SECRETS_SERVICE, account: p.keyringAccount });
  } catch {
    // Also the failure for a missing entry: either way there is no key now.
  }
}

export async function getAllApiKeys(): Promise<ApiKeyMap> {
  const keys: ApiKeyMap = { ...EMPTY_API_KEYS };
  const providers = AI_PROVIDERS.filter(usesKey);
  try {
    const values = await readKeys(providers.map((p) => p.keyringAccount));
    providers.forEach((p, i) => (keys[p.id] = values[i] ?? null));
  } catch {
    const values = await Promise.all(providers.map((p) => readKey(p.keyringAccount)));
    providers.forEach((p, i) => (keys[p.id] = values[i] ?? null));
  }
  return keys;
}

export function hasAnyApiKey(keys: Partial<Record<string, string | null>>): boolean {
  return AI_PROVIDERS.some((p) => {
    const key = keys[p.id];
    return typeof key === "string" && key !== "";
  });
}

export function getCompatKey(endpointId: string): Promise<string | null> {
  return readKey(compatKeyAccount(endpointId));
}

export async function getCompatKeys(endpoints: ReadonlyArray<{ id: string }>): Promise<Record<string, string | null>> {
  const keys: Record<string, string | null> = {};
  if (endpoints.length === 0) return keys;
  try {
    const values = await readKeys(endpoints.map((e) => compatKeyAccount(e.id)));
    endpoints.forEach((e, i) => (keys[e.id] = values[i] ?? null));
  } catch {
    for (const e of endpoints) keys[e.id] = await getCompatKey(e.id);
  }
  return keys;
}

/** Stores the key of the custom endpoint with this id (trimmed; an empty key is refused). */
export async function setCompatKey(endpointId: string, key: string): Promise<void> {
  const password = key.trim();
  if (password === "") throw "API key is empty";
  await native.secretsSet({ service: AI_SECRETS_SERVICE, account: compatKeyAccount(endpointId), password });
}

/** Deletes the key of the custom endpoint with this id; failures are ignored. */
export async function deleteCompatKey(endpointId: string): Promise<void> {
  try {
    await native.secretsDelete({ service: AI_SECRETS_SERVICE, account: compatKeyAccount(endpointId) });
  } catch {
    // Also the failure for a missing entry: either way there is no key now.
  }
}
