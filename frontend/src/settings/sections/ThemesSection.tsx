// Themes: the theme grid with custom themes, the wallpaper with its legibility preview, and (under
// Advanced) the editor theme with its preview and the custom-theme buttons.
import { Add01Icon, Cancel01Icon, Edit02Icon, Upload01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type DragEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { hasFeature } from "../../actions";
import { chooseWallpaper, isImageFile, removeWallpaper } from "../../appearance/wallpaper-actions";
import { getBgImage } from "../../appearance/bg-image-store";
import { averageImageColour, cssColourToRgb, isLegible } from "../../appearance/legibility";
import { scrimOpacity } from "../../appearance/wallpaper";
import { useT } from "../../i18n";
import { nativeWindow } from "../../lib/native-plugins";
import { prefsStore, setBackgroundBlur, setBackgroundOpacity, setEditorTheme } from "../../lib/prefs";
import { cn, errorText, takePickedFiles } from "../../lib/utils";
import {
  EDITOR_THEMES,
  importThemeFiles,
  listAllThemes,
  pickVariant,
  removeCustomThemeAndFile,
  requestThemeEdit,
  resolveEditorTheme,
  type Theme,
  useTheme,
} from "../../theme";
import { Badge, Button } from "../../ui";
import { Collapsible, ErrorBanner, GroupCaption, Select, SectionHeader, Slider } from "../widgets";
import { previewColours } from "./editor-preview";

const BLUR_MAX = 24;

function logWrite(what: string) {
  return (error: unknown) => console.error(`[tavro] ${what} failed:`, error);
}

/** A drop area: files dropped on it go to `onFiles`. */
function DropArea({ onFiles, children, testId }: { onFiles: (files: File[]) => void; children: ReactNode; testId?: string }) {
  const [over, setOver] = useState(false);
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setOver(false);
    const files = [...e.dataTransfer.files];
    if (files.length > 0) onFiles(files);
  };
  return (
    <div
      data-testid={testId}
      onDragOver={(e) => {
        if (![...e.dataTransfer.types].includes("Files")) return;
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      className={cn("rounded-lg transition-shadow", over && "ring-2 ring-primary/60")}
    >
      {children}
    </div>
  );
}

/** Hides this window; it comes back with the next request to open settings. */
function hideSettings(): void {
  nativeWindow.close().catch(logWrite("hiding settings"));
}

export function ThemesSection() {
  const t = useT();
  const { setThemeId } = useTheme();
  // The theme area's last import error; a new import clears it first.
  const [themeError, setThemeError] = useState<string | null>(null);
  const importThemes = async (files: Iterable<File>) => {
    setThemeError(null);
    setThemeError(await importThemeFiles(files, { setThemeId, readErrorText: t("settings.sections.themes.readError") }));
  };
  return (
    <div>
      <SectionHeader title={t("settings.sections.themes.title")} description={t("settings.sections.themes.description")} />
      <GroupCaption>{t("settings.sections.themes.theme")}</GroupCaption>
      <DropArea onFiles={(files) => void importThemes(files)} testId="theme-area">
        {themeError && <ErrorBanner testId="theme-error">{themeError}</ErrorBanner>}
        <ThemeGrid />
      </DropArea>
      <WallpaperArea />
      <Collapsible label={t("settings.sections.themes.advanced")} testId="themes-advanced">
        <EditorTheme />
        <CustomThemes importThemes={importThemes} />
      </Collapsible>
    </div>
  );
}

// ---- theme grid --------------------------------------------------------------------------------

function ThemeGrid() {
  const t = useT();
  const { themeId, customThemes, resolvedMode, setThemeId } = useTheme();
  const customIds = new Set(customThemes.map((c) => c.id));
  const canEdit = hasFeature("editor");
  return (
    <div className="grid grid-cols-2 gap-2" role="radiogroup" aria-label={t("settings.sections.themes.theme")}>
      {listAllThemes(customThemes).map((theme, i) => {
        const custom = i >= listAllThemes([]).length && customIds.has(theme.id);
        return (
          <ThemeTile
            key={`${custom ? "custom" : "builtin"}:${theme.id}`}
            theme={theme}
            mode={resolvedMode}
            chosen={theme.id === themeId && (custom || !customIds.has(theme.id))}
            onChoose={() => setThemeId(theme.id)}
            custom={custom}
            canEdit={canEdit}
          />
        );
      })}
    </div>
  );
}

function ThemeTile({
  theme,
  mode,
  chosen,
  onChoose,
  custom,
  canEdit,
}: {
  theme: Theme;
  mode: "light" | "dark";
  chosen: boolean;
  onChoose: () => void;
  custom: boolean;
  canEdit: boolean;
}) {
  const t = useT();
  const { themeId, setThemeId } = useTheme();
  const colors = pickVariant(theme, mode)?.colors ?? {};
  const darkOnly = theme.variants.dark !== undefined && theme.variants.light === undefined;
  return (
    <div className="group relative">
      <button
        type="button"
        role="radio"
        aria-checked={chosen}
        data-testid={`theme-tile-${theme.id}`}
        onClick={onChoose}
        className={cn(
          "flex w-full items-center gap-3 rounded-lg border border-border bg-card/40 p-2 text-left outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50",
          chosen && "border-primary ring-1 ring-primary",
        )}
      >
        <span
          aria-hidden
          className="flex h-10 w-14 shrink-0 flex-col justify-center gap-1 rounded-md border border-border px-1.5"
          style={{ background: colors.background ?? "var(--background)" }}
        >
          <span className="h-1.5 w-8 rounded-full" style={{ background: colors.primary ?? colors.accent ?? "var(--primary)" }} />
          <span className="h-1 w-10 rounded-full opacity-70" style={{ background: colors.foreground ?? "var(--foreground)" }} />
          <span className="h-1 w-6 rounded-full" style={{ background: colors.muted ?? "var(--muted)" }} />
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-1.5 text-xs font-medium">
            <span className="truncate">{theme.name}</span>
            {darkOnly && <Badge variant="secondary">{t("settings.sections.themes.darkOnly")}</Badge>}
          </span>
          {theme.description && <span className="mt-0.5 block truncate text-[10.5px] text-muted-foreground">{theme.description}</span>}
        </span>
      </button>
      {custom && (
        <div className="absolute top-1 right-1 hidden items-center gap-0.5 group-focus-within:flex group-hover:flex">
          {canEdit && (
            <Button
              size="icon-xs"
              variant="ghost"
              aria-label={t("settings.sections.themes.editAria", { name: theme.name })}
              onClick={() => {
                void requestThemeEdit({ action: "edit", id: theme.id }).catch(logWrite("theme edit"));
                hideSettings();
              }}
            >
              <HugeiconsIcon icon={Edit02Icon} />
            </Button>
          )}
          <Button
            size="icon-xs"
            variant="ghost"
            aria-label={t("settings.sections.themes.removeAria", { name: theme.name })}
            data-testid={`theme-remove-${theme.id}`}
            onClick={() => void removeCustomThemeAndFile(theme.id, { themeId, setThemeId }).catch(logWrite("theme removal"))}
          >
            <HugeiconsIcon icon={Cancel01Icon} />
          </Button>
        </div>
      )}
    </div>
  );
}

// ---- wallpaper ---------------------------------------------------------------------------------

function WallpaperArea() {
  const t = useT();
  const kind = prefsStore((s) => s.backgroundKind);
  const imageId = prefsStore((s) => s.backgroundImageId);
  const opacity = prefsStore((s) => s.backgroundOpacity);
  const blur = prefsStore((s) => s.backgroundBlur);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const active = kind === "image" && typeof imageId === "string" && imageId !== "";

  const take = async (files: readonly File[]) => {
    const file = files[0];
    if (!file) return;
    setError(null);
    if (!isImageFile(file)) {
      setError(`${file.name}: ${t("settings.sections.themes.notAnImage")}`);
      return;
    }
    try {
      await chooseWallpaper(file);
    } catch (e) {
      setError(errorText(e, t("settings.sections.themes.importImageError")));
    }
  };

  return (
    <>
      <GroupCaption
        right={
          <div className="flex items-center gap-1">
            {active && (
              <Button
                size="xs"
                variant="ghost"
                onClick={() => {
                  setError(null);
                  void removeWallpaper().catch(logWrite("wallpaper removal"));
                }}
              >
                {t("settings.sections.themes.remove")}
              </Button>
            )}
            <Button size="xs" variant="outline" data-testid="choose-wallpaper" onClick={() => picker.current?.click()}>
              {active ? t("settings.sections.themes.replaceImage") : t("settings.sections.themes.chooseImage")}
            </Button>
            <input
              ref={picker}
              type="file"
              accept="image/*"
              hidden
              data-testid="wallpaper-input"
              onChange={(e) => void take(takePickedFiles(e.target))}
            />
          </div>
        }
      >
        {t("settings.sections.themes.wallpaper")}
      </GroupCaption>
      <DropArea onFiles={(files) => void take(files)} testId="wallpaper-area">
        {error && <ErrorBanner testId="wallpaper-error">{error}</ErrorBanner>}
        {active ? (
          <div className="rounded-lg border border-border bg-card/40 p-3">
            <WallpaperPreview imageId={imageId} visibility={opacity} blur={blur} />
            <div className="mt-3 grid grid-cols-[5rem_1fr_3rem] items-center gap-x-3 gap-y-2 text-xs">
              <span className="text-muted-foreground">{t("settings.sections.themes.visibility")}</span>
              <Slider
                value={opacity}
                min={0}
                max={1}
                step={0.01}
                label={t("settings.sections.themes.visibility")}
                onValueChange={(v) => v !== undefined && void setBackgroundOpacity(v).catch(logWrite("visibility"))}
              />
              <span className="text-right tabular-nums">{`${Math.round(opacity * 100)}%`}</span>
              <span className="text-muted-foreground">{t("settings.sections.themes.blur")}</span>
              <Slider
                value={Math.min(blur, BLUR_MAX)}
                min={0}
                max={BLUR_MAX}
                step={1}
                label={t("settings.sections.themes.blur")}
                onValueChange={(v) => v !== undefined && void setBackgroundBlur(v).catch(logWrite("blur"))}
              />
              <span className="text-right tabular-nums">{`${blur}px`}</span>
            </div>
          </div>
        ) : (
          <p className="rounded-lg border border-dashed border-border px-3 py-4 text-[10.5px] text-muted-foreground">{t("settings.sections.themes.wallpaperHint")}</p>
        )}
      </DropArea>
    </>
  );
}

function rootColour(name: string) {
  return cssColourToRgb(getComputedStyle(document.documentElement).getPropertyValue(name).trim());
}

function WallpaperPreview({ imageId, visibility, blur }: { imageId: string; visibility: number; blur: number }) {
  const t = useT();
  const { resolvedMode, themeId, customThemes } = useTheme();
  const [url, setUrl] = useState<string | null>(null);
  const [average, setAverage] = useState<readonly [number, number, number] | null>(null);
  const [legible, setLegible] = useState(true);

  useEffect(() => {
    let live = true;
    let made: string | null = null;
    void getBgImage(imageId)
      .catch(() => null)
      .then(async (blob) => {
        if (!live || !blob) return;
        made = URL.createObjectURL(blob);
        setUrl(made);
        const avg = await averageImageColour(blob);
        if (live) setAverage(avg);
      });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [imageId]);

  useEffect(() => {
    // The theme's colours are on the root once it painted this frame.
    const frame = requestAnimationFrame(() =>
      setLegible(isLegible({ average, background: rootColour("--background"), foreground: rootColour("--foreground"), visibility })),
    );
    return () => cancelAnimationFrame(frame);
  }, [average, visibility, resolvedMode, themeId, customThemes]);

  const shownBlur = Math.min(blur, BLUR_MAX);
  return (
    <div className="relative h-32 overflow-hidden rounded-md border border-border" data-testid="wallpaper-preview">
      {url && (
        <div
          aria-hidden
          className="absolute inset-0 bg-cover bg-center"
          style={{ backgroundImage: `url("${url}")`, filter: shownBlur > 0 ? `blur(${shownBlur}px)` : undefined, transform: shownBlur > 0 ? "scale(1.1)" : undefined }}
        />
      )}
      <div aria-hidden className="absolute inset-0 bg-background" style={{ opacity: scrimOpacity(visibility) }} />
      <div className="relative flex h-full flex-col justify-end gap-0.5 p-3">
        <span className="text-sm font-medium">{t("settings.sections.themes.previewSample")}</span>
        <span className="text-xs text-muted-foreground">{t("settings.sections.themes.previewSampleSub")}</span>
      </div>
      <span
        data-testid="legibility"
        data-legible={legible}
        className={cn(
          "absolute top-2 right-2 rounded-full border px-2 py-0.5 text-[10px] font-medium backdrop-blur",
          legible ? "border-border bg-background/70 text-foreground" : "border-destructive/40 bg-destructive/15 text-destructive",
        )}
      >
        {legible ? t("settings.sections.themes.legibilityOk") : t("settings.sections.themes.legibilityWarn")}
      </span>
    </div>
  );
}

// ---- advanced ----------------------------------------------------------------------------------

function EditorTheme() {
  const t = useT();
  const preference = prefsStore((s) => s.editorTheme);
  const { resolvedMode, themeId, customThemes } = useTheme();
  const own = EDITOR_THEMES.filter((e) => e.mode === resolvedMode);
  const other = EDITOR_THEMES.filter((e) => e.mode !== resolvedMode);
  const options = [
    { value: "auto", label: t("settings.sections.themes.editorThemeAuto") },
    ...own.map((e) => ({ value: e.id, label: e.label })),
    ...other.map((e) => ({ value: e.id, label: e.label, disabled: true })),
  ];
  const shown = resolveEditorTheme(preference, themeId, customThemes, resolvedMode);
  return (
    <div className="rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div className="flex items-start justify-between gap-4">
        <div>
          <div className="text-[12.5px] font-medium">{t("settings.sections.themes.editorTheme")}</div>
          <div className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.themes.editorThemeDescription")}</div>
        </div>
        <Select
          label={t("settings.sections.themes.editorTheme")}
          testId="editor-theme-select"
          value={preference}
          options={options}
          separatorAfter="auto"
          onValueChange={(v) => void setEditorTheme(v).catch(logWrite("editor theme"))}
        />
      </div>
      <EditorPreview themeId={shown} />
    </div>
  );
}

function EditorPreview({ themeId }: { themeId: string }) {
  const c = previewColours(themeId);
  const line = (n: string, content: ReactNode, bg?: string, mark?: string) => (
    <div className="flex" style={bg ? { background: bg } : undefined}>
      <span className="w-6 shrink-0 pr-2 text-right" style={{ color: c.gutter }}>
        {n}
      </span>
      {mark && <span style={{ color: c.gutter }}>{mark}</span>}
      <span className="whitespace-pre">{content}</span>
    </div>
  );
  // Line 2 as the diff shows it: the old string deleted, the new one added.
  const changed = (text: string, bg: string, mark: string) =>
    line(
      "2",
      <>
        <span style={{ color: c.keyword }}>return </span>
        <span style={{ color: c.string }}>{text}</span>;
      </>,
      bg,
      mark,
    );
  return (
    <div
      aria-hidden
      data-testid="editor-preview"
      data-editor-theme={themeId}
      className="mt-3 overflow-hidden rounded-md border border-border py-1.5 font-mono text-[11px] leading-[1.7]"
      style={{ background: c.bg, color: c.fg }}
    >
      {line(
        "1",
        <>
          <span style={{ color: c.keyword }}>function </span>
          <span style={{ color: c.func }}>greet</span>
          {"(name) {"}
        </>,
      )}
      {changed('"Hello, " + name', c.delBg, "- ")}
      {changed("`Hello, ${name}!`", c.addBg, "+ ")}
      {line("3", <span style={{ color: c.comment }}>{"// a friendly greeting"}</span>)}
      {line("4", "}")}
    </div>
  );
}

function CustomThemes({ importThemes }: { importThemes: (files: Iterable<File>) => Promise<void> }) {
  const t = useT();
  const picker = useRef<HTMLInputElement>(null);
  const canCreate = hasFeature("editor");
  return (
    <div className="mt-2 flex items-start justify-between gap-4 rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div>
        <div className="text-[12.5px] font-medium">{t("settings.sections.themes.customThemes")}</div>
        <div className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.themes.customThemesHint")}</div>
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {canCreate && (
          <Button
            size="xs"
            variant="outline"
            onClick={() => {
              void requestThemeEdit({ action: "create" }).catch(logWrite("theme creation"));
              hideSettings();
            }}
          >
            <HugeiconsIcon icon={Add01Icon} />
            {t("settings.sections.themes.create")}
          </Button>
        )}
        <Button size="xs" variant="outline" data-testid="import-theme" onClick={() => picker.current?.click()}>
          <HugeiconsIcon icon={Upload01Icon} />
          {t("settings.sections.themes.import")}
        </Button>
        <input
          ref={picker}
          type="file"
          accept=".tavro-theme,.json,application/json"
          multiple
          hidden
          data-testid="theme-input"
          onChange={(e) => void importThemes(takePickedFiles(e.target))}
        />
      </div>
    </div>
  );
}
