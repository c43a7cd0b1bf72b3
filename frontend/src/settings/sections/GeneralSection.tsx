// General: mode, language, display size, the explorer and source-control preferences, agent
// notifications with the Claude Code hooks, and start-up: sign-in, the window's place and size,
// the AI chat.
import { ComputerIcon, MinusSignIcon, Moon02Icon, PlusSignIcon, Sun01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { useCallback, useEffect, useState } from "react";
import { toast } from "../../lib/toast";
import { LANGUAGES, useT } from "../../i18n";
import { native } from "../../lib/native";
import { nativeAutostart } from "../../lib/native-plugins";
import {
  type DiffViewMode,
  prefsStore,
  setAgentNotifications,
  setAiDockOpenOnLaunch,
  setAutostart,
  setDiffViewMode,
  setExplorerGitDecorations,
  setGitPlainLanguage,
  setRestoreWindowState,
  setShowHidden,
  setUiLanguage,
  setZoomLevel,
} from "../../lib/prefs";
import { cn, errorText } from "../../lib/utils";
import { type ThemeMode, useTheme } from "../../theme";
import { Button } from "../../ui";
import { GroupCaption, logWrite, PrefSwitch, Rows, SelectRow, SectionHeader, SettingRow, Slider, Switch } from "../widgets";

const MODES: ReadonlyArray<{ mode: ThemeMode; icon: IconSvgElement }> = [
  { mode: "system", icon: ComputerIcon },
  { mode: "light", icon: Sun01Icon },
  { mode: "dark", icon: Moon02Icon },
];

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;

/** The Smaller and Bigger buttons: a step of 0.05 within 0.5..2, kept to hundredths. */
export function zoomStep(zoom: number, direction: -1 | 1): number {
  const next = Math.round((zoom + direction * 0.05) * 100) / 100;
  return direction < 0 ? Math.max(ZOOM_MIN, next) : Math.min(ZOOM_MAX, next);
}

export function GeneralSection() {
  const t = useT();
  return (
    <div>
      <SectionHeader title={t("settings.sections.general.title")} description={t("settings.sections.general.description")} />
      <Appearance />
      <GroupCaption>{t("settings.language.label")}</GroupCaption>
      <Language />
      <GroupCaption>{t("settings.sections.general.displaySize")}</GroupCaption>
      <DisplaySize />
      <GroupCaption>{t("settings.explorer")}</GroupCaption>
      <Rows>
        <PrefSwitch pref="showHidden" text="settings.general.showHidden" write={setShowHidden} />
        <PrefSwitch pref="explorerGitDecorations" text="settings.general.gitDecorations" write={setExplorerGitDecorations} />
      </Rows>
      <GroupCaption>{t("settings.sourceControl")}</GroupCaption>
      <Rows>
        <PrefSwitch pref="gitPlainLanguage" text="settings.general.gitPlainLanguage" write={setGitPlainLanguage} />
        <DiffLayout />
      </Rows>
      <GroupCaption>{t("settings.sections.general.agentsLabel")}</GroupCaption>
      <Rows>
        <AgentNotifications />
        <ClaudeHooks />
      </Rows>
      <GroupCaption>{t("settings.sections.general.startupLabel")}</GroupCaption>
      <Rows>
        <LaunchAtLogin />
        <PrefSwitch pref="restoreWindowState" text="settings.general.restoreWindow" write={setRestoreWindowState} />
        <PrefSwitch pref="aiDockOpenOnLaunch" text="settings.general.aiDockOpenOnLaunch" write={setAiDockOpenOnLaunch} />
      </Rows>
    </div>
  );
}

function Appearance() {
  const t = useT();
  const { mode, setMode } = useTheme();
  const [before, after] = t("settings.sections.general.themesHint").split("{tab}");
  return (
    <>
      <GroupCaption>{t("settings.appearance")}</GroupCaption>
      <div className="grid grid-cols-3 gap-2" role="radiogroup" aria-label={t("settings.appearance")}>
        {MODES.map(({ mode: m, icon }) => (
          <button
            key={m}
            type="button"
            role="radio"
            aria-checked={mode === m}
            data-testid={`mode-${m}`}
            onClick={() => setMode(m)}
            className={cn(
              "flex flex-col items-center gap-1.5 rounded-lg border border-border bg-card/40 py-3 text-xs outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50",
              mode === m && "border-primary ring-1 ring-primary",
            )}
          >
            <HugeiconsIcon icon={icon} size={18} />
            {t(`settings.sections.general.appearance.${m}`)}
          </button>
        ))}
      </div>
      <p className="mt-2 text-[10.5px] text-muted-foreground">
        {before}
        <strong className="font-semibold text-foreground">{t("settings.sections.themes.title")}</strong>
        {after}
      </p>
    </>
  );
}

function Language() {
  const t = useT();
  const language = prefsStore((s) => s.uiLanguage);
  return (
    <SelectRow
      title={t("settings.language.label")}
      description={t("settings.language.description")}
      testId="language-select"
      value={language}
      options={LANGUAGES.map((l) => ({ value: l.id, label: l.label }))}
      onValueChange={(v) => void setUiLanguage(v as (typeof LANGUAGES)[number]["id"]).catch(logWrite("language"))}
    />
  );
}

function DisplaySize() {
  const t = useT();
  const stored = prefsStore((s) => s.zoomLevel);
  const zoom = typeof stored === "number" && Number.isFinite(stored) ? stored : 1;
  const write = (value: number) => void setZoomLevel(value).catch(logWrite("zoom"));
  return (
    <div data-testid="display-size" className="rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div className="flex items-start justify-between gap-4">
        <p className="text-[10.5px] text-muted-foreground">{t("settings.sections.general.displaySizeDesc")}</p>
        <span data-testid="zoom-percent" className="text-xs font-medium tabular-nums">{`${Math.round(zoom * 100)}%`}</span>
      </div>
      <div className="mt-2 flex items-center gap-2">
        <Button size="icon-xs" variant="ghost" aria-label={t("settings.sections.general.displaySizeSmaller")} onClick={() => write(zoomStep(zoom, -1))}>
          <HugeiconsIcon icon={MinusSignIcon} />
        </Button>
        <span aria-hidden className="text-[10px] text-muted-foreground">
          A
        </span>
        <Slider
          value={Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom))}
          min={ZOOM_MIN}
          max={ZOOM_MAX}
          step={0.05}
          label={t("settings.sections.general.displaySize")}
          testId="zoom-slider"
          onValueChange={(v) => write(v === undefined ? 1 : Math.round(v * 100) / 100)}
        />
        <span aria-hidden className="text-base text-muted-foreground">
          A
        </span>
        <Button size="icon-xs" variant="ghost" aria-label={t("settings.sections.general.displaySizeBigger")} onClick={() => write(zoomStep(zoom, 1))}>
          <HugeiconsIcon icon={PlusSignIcon} />
        </Button>
      </div>
    </div>
  );
}

const DIFF_MODES: readonly DiffViewMode[] = ["auto", "stacked", "split"];

function DiffLayout() {
  const t = useT();
  const mode = prefsStore((s) => s.diffViewMode);
  return (
    <SelectRow
      title={t("settings.general.diffViewMode.title")}
      description={t("settings.general.diffViewMode.description")}
      testId="diff-view-mode"
      value={mode}
      options={DIFF_MODES.map((m) => ({ value: m, label: t(`settings.general.diffViewMode.${m}`) }))}
      onValueChange={(v) => void setDiffViewMode(v as DiffViewMode).catch(logWrite("diff layout"))}
    />
  );
}

function AgentNotifications() {
  const t = useT();
  const on = prefsStore((s) => s.agentNotifications);
  return (
    <SettingRow title={t("settings.general.agentNotifications.title")} description={t("settings.general.agentNotifications.description")}>
      <Switch
        label={t("settings.general.agentNotifications.title")}
        checked={on === true}
        onCheckedChange={(v) => void setAgentNotifications(v).catch(logWrite("agent notifications"))}
      />
    </SettingRow>
  );
}

type HookState = { kind: "loading" } | { kind: "known"; on: boolean } | { kind: "unknown"; error: string };

/**
 * The claude agent's attention hooks. The switch shows what the agent's settings file holds; when
 * that cannot be read the row says so (and offers to look again) instead of showing "off".
 */
function ClaudeHooks() {
  const t = useT();
  const [state, setState] = useState<HookState>({ kind: "loading" });
  const [busy, setBusy] = useState(true);

  const read = useCallback(async (): Promise<HookState> => {
    try {
      const on = await native.agentHooksStatus({ agent: "claude" });
      return typeof on === "boolean" ? { kind: "known", on } : { kind: "unknown", error: String(on) };
    } catch (error) {
      return { kind: "unknown", error: errorText(error) };
    }
  }, []);

  const refresh = useCallback(
    (live: () => boolean = () => true) => {
      setBusy(true);
      void read().then((next) => {
        if (!live()) return;
        setState(next);
        setBusy(false);
      });
    },
    [read],
  );

  useEffect(() => {
    let live = true;
    refresh(() => live);
    return () => {
      live = false;
    };
  }, [refresh]);

  const toggle = async (value: boolean) => {
    setBusy(true);
    setState({ kind: "known", on: value });
    try {
      await (value ? native.agentEnableHooks({ agent: "claude" }) : native.agentDisableHooks({ agent: "claude" }));
    } catch (error) {
      toast.error(errorText(error));
      setState({ kind: "known", on: !value });
      setBusy(false);
      return;
    }
    setState(await read());
    setBusy(false);
  };

  const description =
    state.kind === "unknown" ? (
      <>
        {t("settings.addons.claude.description")}
        <span data-testid="hooks-unknown" className="mt-1 block text-destructive">
          {t("settings.general.claudeHooks.unknown", { error: state.error })}
        </span>
      </>
    ) : (
      t("settings.addons.claude.description")
    );

  return (
    <SettingRow title={t("settings.addons.claude.title")} description={description} testId="claude-hooks">
      {state.kind === "unknown" ? (
        <Button size="xs" variant="outline" disabled={busy} onClick={() => refresh()}>
          {t("settings.general.claudeHooks.retry")}
        </Button>
      ) : (
        <Switch
          label={t("settings.addons.claude.title")}
          testId="claude-hooks-switch"
          checked={state.kind === "known" && state.on}
          disabled={busy}
          onCheckedChange={(v) => void toggle(v)}
        />
      )}
    </SettingRow>
  );
}

/** The system's start-at-login entry is the truth: the preference follows it when they differ. */
function LaunchAtLogin() {
  const t = useT();
  const stored = prefsStore((s) => s.autostart);
  const hydrated = prefsStore((s) => s.hydrated);

  useEffect(() => {
    if (!hydrated) return;
    let live = true;
    nativeAutostart.isEnabled().then(
      (actual) => {
        if (live && typeof actual === "boolean" && actual !== prefsStore.getState().autostart) void setAutostart(actual).catch(() => undefined);
      },
      () => {
        // The entry cannot be read: the stored value stays.
      },
    );
    return () => {
      live = false;
    };
  }, [hydrated]);

  const toggle = async (value: boolean) => {
    try {
      await (value ? nativeAutostart.enable() : nativeAutostart.disable());
    } catch (error) {
      console.error("autostart toggle failed", error);
      return;
    }
    await setAutostart(value).catch(logWrite("autostart"));
  };

  return (
    <SettingRow title={t("settings.general.launchAtLogin.title")} description={t("settings.general.launchAtLogin.description")}>
      <Switch label={t("settings.general.launchAtLogin.title")} testId="autostart-switch" checked={stored === true} onCheckedChange={(v) => void toggle(v)} />
    </SettingRow>
  );
}
