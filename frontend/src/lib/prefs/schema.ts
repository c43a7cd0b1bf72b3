// Every preference: its type, default, and the rules applied when it is read from the file and
// when a setter writes it. Defaults and validation live here, never in the file.

export type ThemeMode = "system" | "light" | "dark";
export type BackgroundKind = "none" | "image";
export type UiLanguage = "en" | "ja";
export type TerminalFontWeight = "normal" | "500" | "600" | "bold";
export type EditorFormatter = "lsp" | "biome" | "prettier";
export type DiffViewMode = "auto" | "stacked" | "split";
export type ClaudeCliModel = "default" | "opus" | "sonnet" | "haiku";
export type AutocompleteProvider = "anthropic" | "openrouter" | "ollama" | "openai-compatible";
export type VoiceModel = "tiny" | "base" | "small";
export type LspActivationState = "enabled" | "dismissed";
export type TokenSavingCategory = "git" | "tests" | "compilers" | "linters" | "packages" | "builds";

export interface CustomEndpoint {
  id: string;
  name: string;
  baseURL: string;
  modelId: string;
  contextLimit: number;
}

export interface LspCustomServer {
  id: string;
  name: string;
  command: string;
  args: string[];
  languages: Record<string, string>;
  rootMarkers: string[];
}

export interface UsageRecord {
  inTok: number;
  outTok: number;
  cacheRead: number;
  cacheWrite: number;
  requests: number;
  turns: number;
  costUsd: number;
}

export interface TokenSavingStat {
  count: number;
  saved: number;
  before: number;
}

export interface Prefs {
  // appearance and window
  theme: ThemeMode;
  themeId: string;
  editorTheme: string;
  backgroundKind: BackgroundKind;
  backgroundImageId: string | null;
  backgroundOpacity: number;
  backgroundBlur: number;
  zoomLevel: number;
  autostart: boolean;
  restoreWindowState: boolean;
  aiDockOpenOnLaunch: boolean;
  agentNotifications: boolean;
  /** Action id → the user's bindings, as stored (the actions module reads them). */
  shortcuts: Readonly<Record<string, unknown>>;
  uiLanguage: UiLanguage;
  defaultWorkspaceEnv: string;
  lastWslDistro: string | null;
  // terminal
  terminalWebglEnabled: boolean;
  terminalCursorBlink: boolean;
  terminalEnhanced: boolean;
  terminalFontFamily: string;
  terminalFontWeight: TerminalFontWeight;
  terminalShell: string;
  terminalLetterSpacing: number;
  terminalFontSize: number;
  terminalScrollback: number;
  // editor and language servers
  vimMode: boolean;
  editorWordWrap: boolean;
  editorAutoSave: boolean;
  editorAutoSaveDelay: number;
  editorFormatOnSave: boolean;
  editorFormatter: EditorFormatter;
  showLspStatus: boolean;
  lspActivation: Record<string, LspActivationState>;
  lspCustomServers: LspCustomServer[];
  // files and source control
  showHidden: boolean;
  explorerGitDecorations: boolean;
  gitPlainLanguage: boolean;
  diffViewMode: DiffViewMode;
  githubBackupPromptDismissed: boolean;
  // AI and models
  defaultModelId: string;
  claudeCliModel: ClaudeCliModel;
  customInstructions: string;
  autocompleteEnabled: boolean;
  autocompleteProvider: AutocompleteProvider;
  autocompleteModelId: string;
  ollamaBaseURL: string;
  ollamaModelId: string;
  openrouterModelId: string;
  openaiCompatibleBaseURL: string;
  openaiCompatibleModelId: string;
  openaiCompatibleContextLimit: number;
  customEndpoints: CustomEndpoint[];
  favoriteModelIds: string[];
  recentModelIds: string[];
  aiAlwaysAllowTools: string[];
  aiTokenSaver: boolean;
  aiTerminalTool: boolean;
  aiTokenSaverSaved: number;
  aiTokenSaverStats: Record<string, TokenSavingStat>;
  aiUsageDaily: Record<string, UsageRecord>;
  // voice and first run
  voiceInputEnabled: boolean;
  voiceModel: VoiceModel;
  onboardingSeen: boolean;
  onboardingDismissed: boolean;
  lastSeenVersion: string;
}

export type PrefKey = keyof Prefs;

export const PREF_DEFAULTS: Readonly<Prefs> = Object.freeze({
  theme: "system",
  themeId: "tavro-flame",
  editorTheme: "auto",
  backgroundKind: "none",
  backgroundImageId: null,
  backgroundOpacity: 0.5,
  backgroundBlur: 0,
  zoomLevel: 1,
  autostart: false,
  restoreWindowState: true,
  aiDockOpenOnLaunch: false,
  agentNotifications: true,
  shortcuts: {},
  uiLanguage: "en",
  defaultWorkspaceEnv: "local",
  lastWslDistro: null,
  terminalWebglEnabled: true,
  terminalCursorBlink: false,
  terminalEnhanced: true,
  terminalFontFamily: "",
  terminalFontWeight: "normal",
  terminalShell: "",
  terminalLetterSpacing: 0,
  terminalFontSize: 14,
  terminalScrollback: 2000,
  vimMode: false,
  editorWordWrap: false,
  editorAutoSave: false,
  editorAutoSaveDelay: 1000,
  editorFormatOnSave: false,
  editorFormatter: "lsp",
  showLspStatus: false,
  lspActivation: {},
  lspCustomServers: [],
  showHidden: false,
  explorerGitDecorations: true,
  gitPlainLanguage: true,
  diffViewMode: "auto",
  githubBackupPromptDismissed: false,
  defaultModelId: "claude-sonnet-4-6",
  claudeCliModel: "default",
  customInstructions: "",
  autocompleteEnabled: false,
  autocompleteProvider: "anthropic",
  autocompleteModelId: "claude-haiku-4-5",
  ollamaBaseURL: "https://ollama.com/v1",
  ollamaModelId: "",
  openrouterModelId: "",
  openaiCompatibleBaseURL: "",
  openaiCompatibleModelId: "",
  openaiCompatibleContextLimit: 128000,
  customEndpoints: [],
  favoriteModelIds: [],
  recentModelIds: [],
  aiAlwaysAllowTools: [],
  aiTokenSaver: true,
  aiTerminalTool: false,
  aiTokenSaverSaved: 0,
  aiTokenSaverStats: {},
  aiUsageDaily: {},
  voiceInputEnabled: false,
  voiceModel: "base",
  onboardingSeen: false,
  onboardingDismissed: false,
  lastSeenVersion: "",
} satisfies Prefs);

export const PREF_KEYS: readonly PrefKey[] = Object.freeze(Object.keys(PREF_DEFAULTS) as PrefKey[]);

const prefKeySet: ReadonlySet<string> = new Set(PREF_KEYS);

export function isPrefKey(key: unknown): key is PrefKey {
  return typeof key === "string" && prefKeySet.has(key);
}

/** The default of a key, as a fresh copy so that nobody can change the shared one. */
export function prefDefault<K extends PrefKey>(key: K): Prefs[K] {
  return structuredClone(PREF_DEFAULTS[key]);
}

// ---- constants ------------------------------------------------------------------------------

export const PREFS_FILE = "tavro-settings.json";
export const PREFS_CHANGED_EVENT = "tavro://prefs-changed";
export const AI_KEYS_CHANGED_EVENT = "tavro://ai-keys-changed";
/** The earlier name of `showHidden`, read only as its fallback. */
export const LEGACY_SHOW_HIDDEN_KEY = "showHiddenDirectories";

export const TERMINAL_FONT_SIZES = [10, 12, 13, 14, 15, 16, 18, 20, 22, 24] as const;
export const SCROLLBACK_CHOICES = [500, 1000, 2000, 5000, 10000, 25000] as const;
export const ALWAYS_ALLOW_TOOLS = ["write_file", "edit", "multi_edit", "create_directory"] as const;
export const TERMINAL_FONT_WEIGHTS: readonly TerminalFontWeight[] = ["normal", "500", "600", "bold"];
export const CLAUDE_CLI_MODELS: readonly ClaudeCliModel[] = ["default", "opus", "sonnet", "haiku"];
export const USAGE_DAYS_KEPT = 30;
/** Model ids of custom OpenAI-compatible endpoints are this prefix and the endpoint's id. */
export const COMPAT_MODEL_PREFIX = "compat-";
export const LEGACY_ENDPOINT_NAME = "Custom endpoint";

export const MODEL_CATALOGUE_IDS: readonly string[] = [
  "claude-opus-4-8",
  "claude-opus-4-7",
  "claude-sonnet-4-6",
  "claude-haiku-4-5",
  "claude-opus-4-6",
  "openrouter-custom",
  "openai-compatible-custom",
  "ollama-local",
];

export const EDITOR_THEME_IDS: readonly string[] = [
  "kanagawa",
  "kanagawa-lotus",
  "kanagawa-dragon",
  "tokyo-night",
  "catppuccin-mocha",
  "catppuccin-latte",
  "rose-pine",
  "rose-pine-dawn",
  "everforest",
  "everforest-light",
  "dracula",
  "solarized-dark",
  "solarized-light",
  "nord",
  "gruvbox-dark",
  "atomone",
  "aura",
  "copilot",
  "github-dark",
  "github-light",
  "xcode-dark",
  "xcode-light",
];

export const LIMITS = {
  backgroundOpacity: { min: 0, max: 1, fallback: 0.7 },
  backgroundBlur: { min: 0, max: 64, fallback: 16 },
  terminalLetterSpacing: { min: -10, max: 10, fallback: 0 },
  terminalFontSize: { min: 8, max: 32, fallback: 14 },
  terminalScrollback: { min: 200, max: 50000, fallback: 2000 },
  editorAutoSaveDelay: { min: 100, max: 60000, fallback: 1000 },
} as const;

// ---- value rules ----------------------------------------------------------------------------

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function clamp(value: number, min: number, max: number): number {
  // `+ 0` turns a -0 from rounding into 0.
  return Math.min(max, Math.max(min, value)) + 0;
}

type Limit = { readonly min: number; readonly max: number; readonly fallback: number };

/** Clamped to the limit; anything but a finite number (numeric text included) gives the fallback. */
export function clampNumber(value: unknown, limit: Limit): number {
  return isFiniteNumber(value) ? clamp(value, limit.min, limit.max) : limit.fallback;
}

/** Rounded to a whole number (halves upward), then clamped; not finite gives the fallback. */
export function clampWhole(value: unknown, limit: Limit): number {
  return isFiniteNumber(value) ? clamp(Math.round(value), limit.min, limit.max) : limit.fallback;
}

export function fontWeightRule(value: unknown): TerminalFontWeight {
  const text = typeof value === "string" ? value.trim() : "";
  return (TERMINAL_FONT_WEIGHTS as readonly string[]).includes(text) ? (text as TerminalFontWeight) : "normal";
}

export function claudeCliModelRule(value: unknown): ClaudeCliModel {
  return (CLAUDE_CLI_MODELS as readonly unknown[]).includes(value) ? (value as ClaudeCliModel) : "default";
}

/** The tool list kept to the tools that may be always allowed, each once, first occurrence kept. */
export function alwaysAllowToolsRule(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const allowed: readonly unknown[] = ALWAYS_ALLOW_TOOLS;
  const out: string[] = [];
  for (const tool of value) if (allowed.includes(tool) && !out.includes(tool as string)) out.push(tool as string);
  return out;
}

function catalogueIds(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => MODEL_CATALOGUE_IDS.includes(id as string)) : [];
}

function trimmedText(value: unknown): string {
  return typeof value === "string" ? value.trim() : String(value ?? "").trim();
}

/**
 * The id of the endpoint built from the earlier single-endpoint keys. It is derived from the
 * endpoint itself, so every load gives the same id: the API key stored under
 * "compat-<id>-api-key" and model settings naming "compat-<id>" keep pointing at it.
 */
export function legacyEndpointId(baseURL: string, modelId: string): string {
  // FNV-1a over the UTF-8 bytes; eight hex digits, the length of the ids new endpoints get.
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(`${baseURL}\n${modelId}`)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

function customEndpointsRule(stored: unknown, prefs: Prefs): CustomEndpoint[] {
  if (Array.isArray(stored) && stored.length > 0) return stored as CustomEndpoint[];
  const baseURL = prefs.openaiCompatibleBaseURL;
  const modelId = prefs.openaiCompatibleModelId;
  if (typeof baseURL !== "string" || typeof modelId !== "string") return [];
  if (baseURL.trim() === "" || modelId.trim() === "") return [];
  return [
    {
      id: legacyEndpointId(baseURL, modelId),
      name: LEGACY_ENDPOINT_NAME,
      baseURL,
      modelId,
      contextLimit: prefs.openaiCompatibleContextLimit,
    },
  ];
}

type LoadRule = (stored: unknown) => unknown;

// Keys not listed here are taken as stored. These rules see the raw stored value, absent and
// null included: a value of the wrong type counts as absent.
const LOAD_RULES: Partial<Record<PrefKey, LoadRule>> = {
  editorTheme: (v) => (v === "auto" || EDITOR_THEME_IDS.includes(v as string) ? v : "auto"),
  backgroundOpacity: (v) => (v == null ? PREF_DEFAULTS.backgroundOpacity : clampNumber(v, LIMITS.backgroundOpacity)),
  backgroundBlur: (v) => (v == null ? PREF_DEFAULTS.backgroundBlur : clampWhole(v, LIMITS.backgroundBlur)),
  terminalFontWeight: fontWeightRule,
  terminalScrollback: (v) => (v == null ? PREF_DEFAULTS.terminalScrollback : clampWhole(v, LIMITS.terminalScrollback)),
  editorAutoSaveDelay: (v) => (v == null ? PREF_DEFAULTS.editorAutoSaveDelay : clampWhole(v, LIMITS.editorAutoSaveDelay)),
  defaultModelId: (v) =>
    typeof v === "string" && (MODEL_CATALOGUE_IDS.includes(v) || v.startsWith(COMPAT_MODEL_PREFIX))
      ? v
      : PREF_DEFAULTS.defaultModelId,
  claudeCliModel: claudeCliModelRule,
  favoriteModelIds: catalogueIds,
  recentModelIds: catalogueIds,
  aiAlwaysAllowTools: alwaysAllowToolsRule,
};

/** The 65 preferences from the file's entries, with the load rules applied. */
export function prefsFromEntries(stored: Readonly<Record<string, unknown>>): Prefs {
  const prefs = {} as Record<PrefKey, unknown>;
  for (const key of PREF_KEYS) {
    const value = Object.hasOwn(stored, key) ? stored[key] : undefined;
    const rule = LOAD_RULES[key];
    if (rule) prefs[key] = rule(value);
    else prefs[key] = value == null ? prefDefault(key) : value;
  }
  const legacy = stored[LEGACY_SHOW_HIDDEN_KEY];
  if (stored.showHidden == null && legacy != null) prefs.showHidden = legacy;
  const result = prefs as unknown as Prefs;
  result.customEndpoints = customEndpointsRule(stored.customEndpoints, result);
  return result;
}

// ---- write rules ----------------------------------------------------------------------------

/** Keys without a generic setter: written only by their own functions, or by nothing. */
export const KEYS_WITHOUT_SETTER = [
  "shortcuts",
  "openaiCompatibleBaseURL",
  "openaiCompatibleModelId",
  "openaiCompatibleContextLimit",
  "customEndpoints",
  "lspActivation",
  "aiTokenSaverSaved",
  "aiTokenSaverStats",
  "aiUsageDaily",
] as const satisfies readonly PrefKey[];

export type SettableKey = Exclude<PrefKey, (typeof KEYS_WITHOUT_SETTER)[number]>;

/** What a setter accepts: keys with a write rule take any number or text and make it fit. */
export interface SetterInputOverrides {
  backgroundOpacity: number;
  backgroundBlur: number;
  terminalFontFamily: string;
  terminalFontWeight: string;
  terminalShell: string;
  terminalLetterSpacing: number;
  terminalFontSize: number;
  terminalScrollback: number;
  editorAutoSaveDelay: number;
  claudeCliModel: string;
  aiAlwaysAllowTools: readonly string[];
}

export type SetterInput<K extends SettableKey> = K extends keyof SetterInputOverrides ? SetterInputOverrides[K] : Prefs[K];

type WriteRule = (value: unknown) => unknown;

export const WRITE_RULES: Partial<Record<SettableKey, WriteRule>> = {
  backgroundOpacity: (v) => clampNumber(v, LIMITS.backgroundOpacity),
  backgroundBlur: (v) => clampWhole(v, LIMITS.backgroundBlur),
  terminalFontFamily: trimmedText,
  terminalFontWeight: fontWeightRule,
  terminalShell: trimmedText,
  terminalLetterSpacing: (v) => clampWhole(v, LIMITS.terminalLetterSpacing),
  terminalFontSize: (v) => clampWhole(v, LIMITS.terminalFontSize),
  terminalScrollback: (v) => clampWhole(v, LIMITS.terminalScrollback),
  editorAutoSaveDelay: (v) => clampWhole(v, LIMITS.editorAutoSaveDelay),
  claudeCliModel: claudeCliModelRule,
  aiAlwaysAllowTools: alwaysAllowToolsRule,
};

export const SETTABLE_KEYS: readonly SettableKey[] = PREF_KEYS.filter(
  (key): key is SettableKey => !(KEYS_WITHOUT_SETTER as readonly string[]).includes(key),
);

/** "terminalFontSize" -> "setTerminalFontSize". */
export function setterName<K extends PrefKey>(key: K): `set${Capitalize<K>}` {
  return `set${key.charAt(0).toUpperCase()}${key.slice(1)}` as `set${Capitalize<K>}`;
}
