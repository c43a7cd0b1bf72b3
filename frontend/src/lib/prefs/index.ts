// The preference store of this page, over the page's IPC.
import { emit, listen } from "../../ipc";
import { createPrefs } from "./client";

export {
  BG_IMAGE_SHADOW_KEY,
  BG_KIND_SHADOW_KEY,
  type BackgroundShadow,
  type ChatUsage,
  createPrefs,
  localDateKey,
  PREFS_AUTO_SAVE_MS,
  type PrefSetters,
  type PrefsCallback,
  type PrefsChange,
  type PrefsClient,
  type PrefsIpc,
  type PrefsState,
  type PrefsStore,
  type Unsubscribe,
} from "./client";
export * from "./schema";

const prefs = createPrefs({ listen, emit });

export const {
  prefsFile,
  prefsStore,
  loadPrefs,
  writePref,
  subscribePrefs,
  setAlwaysAllowTools,
  addAlwaysAllowTool,
  removeAlwaysAllowTool,
  setLspActivation,
  setShortcutBindings,
  recordAiUsage,
  recordTokenSaverStat,
  notifyAiKeysChanged,
  onAiKeysChanged,
  readBackgroundShadow,
} = prefs;

/** One setter per key that has one: applies the key's write rule, then `writePref`. */
export const prefSetters = prefs.setters;

export const {
  setTheme, setThemeId, setEditorTheme, setBackgroundKind, setBackgroundImageId,
  setBackgroundOpacity, setBackgroundBlur, setZoomLevel, setAutostart, setRestoreWindowState,
  setAiDockOpenOnLaunch, setAgentNotifications, setUiLanguage, setDefaultWorkspaceEnv,
  setLastWslDistro, setTerminalWebglEnabled, setTerminalCursorBlink, setTerminalEnhanced,
  setTerminalFontFamily, setTerminalFontWeight, setTerminalShell, setTerminalLetterSpacing,
  setTerminalFontSize, setTerminalScrollback, setVimMode, setEditorWordWrap, setEditorAutoSave,
  setEditorAutoSaveDelay, setEditorFormatOnSave, setEditorFormatter, setShowLspStatus,
  setLspCustomServers, setShowHidden, setExplorerGitDecorations, setGitPlainLanguage,
  setDiffViewMode, setGithubBackupPromptDismissed, setDefaultModelId, setClaudeCliModel,
  setCustomInstructions, setAutocompleteEnabled, setAutocompleteProvider, setAutocompleteModelId,
  setOllamaBaseURL, setOllamaModelId, setOpenrouterModelId, setFavoriteModelIds, setRecentModelIds,
  setAiAlwaysAllowTools, setAiTokenSaver, setAiTerminalTool, setVoiceInputEnabled, setVoiceModel,
  setOnboardingSeen, setOnboardingDismissed, setLastSeenVersion,
} = prefs.setters;
