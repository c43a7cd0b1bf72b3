// Terminal: command blocks, cursor, font, renderer, the shell of new tabs, the environment of new
// spaces and scrollback. The only section that asks the native side for facts: the installed shells and the
// WSL distributions.
import { InformationCircleIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { formatMessage, type TFunction, useLanguage, useT } from "../../i18n";
import type { ShellInfo, WslDistro } from "../../lib/native-types";
import { graphicsInfo, type RendererNote, terminalRendererNote } from "../../lib/graphics";
import { native } from "../../lib/native";
import { platformDisplayName, platformName } from "../../lib/platform";
import {
  prefsStore,
  SCROLLBACK_CHOICES,
  setDefaultWorkspaceEnv,
  setTerminalCursorBlink,
  setTerminalEnhanced,
  setTerminalFontFamily,
  setTerminalFontSize,
  setTerminalFontWeight,
  setTerminalLetterSpacing,
  setTerminalScrollback,
  setTerminalShell,
  setTerminalWebglEnabled,
  TERMINAL_FONT_SIZES,
  TERMINAL_FONT_WEIGHTS,
} from "../../lib/prefs";
import { SimpleTooltip } from "../../ui";
import { Collapsible, GroupCaption, PrefSwitch, Rows, SelectRow, SectionHeader, SettingRow, Switch, TextField } from "../widgets";

const WEIGHT_LABELS: Readonly<Record<string, string>> = { normal: "normal", "500": "medium", "600": "semiBold", bold: "bold" };
const LETTER_SPACINGS = [-4, -3, -2, -1, 0, 1, 2, 3, 4] as const;

function logWrite(what: string) {
  return (error: unknown) => console.error(`[tavro] ${what} failed:`, error);
}

/** The local environment's name on this platform ("Linux"), never another system's. */
export function localEnvLabel(platform: string = platformName): string {
  return platform === "" ? "Local" : platformDisplayName(platform);
}

/** The shell row's description key, from the stored path, the shells and the distributions. */
export function shellDescriptionKey(stored: string, shells: readonly ShellInfo[], distros: readonly WslDistro[]): string {
  const chosen = shells.find((s) => s.path === stored);
  if (chosen && !chosen.integrated) return "settings.general.terminalShell.descriptionNotIntegrated";
  if (distros.length > 0) return "settings.general.terminalShell.descriptionWsl";
  return "settings.general.terminalShell.description";
}

/** The environment choices: local, each distribution, and a stored one that is gone. */
export function envOptions(stored: string, distros: readonly WslDistro[], unavailable: (name: string) => string, local: string) {
  const options = [{ value: "local", label: local }, ...distros.map((d) => ({ value: `wsl:${d.name}`, label: `WSL: ${d.name}` }))];
  if (stored.startsWith("wsl:") && !distros.some((d) => `wsl:${d.name}` === stored)) {
    options.push({ value: stored, label: unavailable(stored.slice(4)) });
  }
  return options;
}

/** The line under the WebGL switch: which renderer the terminal draws with, and why. */
function rendererNoteText(t: TFunction, note: RendererNote): string {
  if (note.key === "webgl") {
    return note.renderer === "" ? t("settings.sections.general.webgl.inUse.webgl") : t("settings.sections.general.webgl.inUse.webglOn", { renderer: note.renderer });
  }
  if (note.key === "software") return t("settings.sections.general.webgl.inUse.software", { renderer: note.renderer });
  return t(`settings.sections.general.webgl.inUse.${note.key}`);
}

export function TerminalSection() {
  const t = useT();
  const language = useLanguage();
  const p = prefsStore();
  // The machine's graphics are known before the page starts and do not change while it runs.
  const accelerated = graphicsInfo().accelerated;
  const imageBackground = p.backgroundKind === "image" && p.backgroundImageId !== null && p.backgroundImageId !== "";
  const [shells, setShells] = useState<ShellInfo[]>([]);
  const [distros, setDistros] = useState<WslDistro[]>([]);

  useEffect(() => {
    let live = true;
    native.ptyListShells().then(
      (list) => live && Array.isArray(list) && setShells(list),
      () => {
        // Only "Auto" then.
      },
    );
    native.wslListDistros().then(
      (list) => live && Array.isArray(list) && setDistros(list),
      () => {
        // No WSL: the environment row stays hidden unless one is stored.
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const number = new Intl.NumberFormat(language);
  const showEnv = distros.length > 0 || p.defaultWorkspaceEnv !== "local";
  const local = localEnvLabel();

  return (
    <div>
      <SectionHeader title={t("settings.sections.terminal.title")} description={t("settings.sections.terminal.description")} />
      <GroupCaption>{t("settings.terminal")}</GroupCaption>
      <Rows>
        <PrefSwitch pref="terminalEnhanced" text="settings.general.enhancedTerminal" write={setTerminalEnhanced} />
        <SettingRow title={t("settings.general.cursorBlinking.title")} description={t("settings.general.cursorBlinking.description")}>
          <Switch
            label={t("settings.general.cursorBlinking.title")}
            checked={p.terminalCursorBlink === true}
            onCheckedChange={(v) => void setTerminalCursorBlink(v).catch(logWrite("cursor blink"))}
          />
        </SettingRow>
        <SelectRow
          title={t("settings.general.fontSize.title")}
          description={t("settings.general.fontSize.description")}
          testId="font-size-select"
          width="w-28"
          value={String(p.terminalFontSize)}
          options={TERMINAL_FONT_SIZES.map((n) => ({ value: String(n), label: `${n} px` }))}
          onValueChange={(v) => void setTerminalFontSize(Number(v)).catch(logWrite("font size"))}
        />
      </Rows>
      <Collapsible label={t("settings.sections.terminal.advanced")} testId="terminal-advanced">
        <Rows>
          <SettingRow
            title={t("settings.sections.general.webgl.title")}
            titleExtra={
              <SimpleTooltip content={t("settings.sections.general.webgl.tooltip")} delayDuration={200}>
                {/* Drawn, not a font character: the desktop's fonts may have no glyph for it. */}
                <span role="img" aria-label={t("settings.sections.general.webgl.infoAria")} className="inline-flex cursor-help text-muted-foreground" data-testid="webgl-info">
                  <HugeiconsIcon icon={InformationCircleIcon} size={13} strokeWidth={1.75} aria-hidden />
                </span>
              </SimpleTooltip>
            }
            description={
              <>
                {t("settings.sections.general.webgl.description")}
                <span className="block" data-testid="terminal-renderer-note">
                  {rendererNoteText(t, terminalRendererNote(p.terminalWebglEnabled === true, imageBackground))}
                </span>
              </>
            }
          >
            <Switch
              label={t("settings.sections.general.webgl.title")}
              checked={p.terminalWebglEnabled === true && accelerated}
              disabled={!accelerated}
              onCheckedChange={(v) => void setTerminalWebglEnabled(v).catch(logWrite("webgl"))}
            />
          </SettingRow>
          <SettingRow title={t("settings.general.fontFamily.title")} description={t("settings.general.fontFamily.description")}>
            <TextField
              label={t("settings.general.fontFamily.title")}
              testId="font-family"
              value={p.terminalFontFamily}
              placeholder={t("settings.sections.general.fontFamilyPlaceholder")}
              onCommit={(text) => {
                const trimmed = text.trim();
                if (trimmed !== prefsStore.getState().terminalFontFamily) void setTerminalFontFamily(trimmed).catch(logWrite("font family"));
                return trimmed;
              }}
            />
          </SettingRow>
          <SelectRow
            title={t("settings.general.fontWeight.title")}
            description={t("settings.general.fontWeight.description")}
            width="w-32"
            value={p.terminalFontWeight}
            options={TERMINAL_FONT_WEIGHTS.map((w) => ({ value: w, label: t(`settings.sections.general.fontWeight.${WEIGHT_LABELS[w] ?? "normal"}`) }))}
            onValueChange={(v) => void setTerminalFontWeight(v).catch(logWrite("font weight"))}
          />
          <SelectRow
            title={t("settings.general.letterSpacing.title")}
            description={t("settings.general.letterSpacing.description")}
            width="w-28"
            value={String(p.terminalLetterSpacing)}
            options={LETTER_SPACINGS.map((n) => ({ value: String(n), label: `${n > 0 ? "+" : n < 0 ? "−" : ""}${Math.abs(n)} px` }))}
            onValueChange={(v) => void setTerminalLetterSpacing(Number(v)).catch(logWrite("letter spacing"))}
          />
          <SelectRow
            title={t("settings.general.terminalShell.title")}
            description={t(shellDescriptionKey(p.terminalShell, shells, distros))}
            testId="shell-select"
            value={p.terminalShell === "" ? "auto" : p.terminalShell}
            options={[{ value: "auto", label: t("settings.sections.general.shellAuto") }, ...shells.map((s) => ({ value: s.path, label: s.name }))]}
            onValueChange={(v) => void setTerminalShell(v === "auto" ? "" : v).catch(logWrite("shell"))}
          />
          {showEnv && (
            <SelectRow
              title={t("settings.general.workspaceEnv.title")}
              description={t("settings.general.workspaceEnv.description", { platform: local })}
              testId="env-select"
              value={p.defaultWorkspaceEnv}
              options={envOptions(p.defaultWorkspaceEnv, distros, (name) => t("settings.sections.general.workspaceUnavailable", { name }), local)}
              onValueChange={(v) => void setDefaultWorkspaceEnv(v).catch(logWrite("workspace env"))}
            />
          )}
          <SelectRow
            title={t("settings.general.scrollback.title")}
            description={t("settings.general.scrollback.description")}
            width="w-36"
            value={String(p.terminalScrollback)}
            options={SCROLLBACK_CHOICES.map((n) => ({
              value: String(n),
              label: formatMessage(t("settings.sections.general.scrollbackLines"), { count: number.format(n) }),
            }))}
            onValueChange={(v) => void setTerminalScrollback(Number(v)).catch(logWrite("scrollback"))}
          />
        </Rows>
      </Collapsible>
    </div>
  );
}
