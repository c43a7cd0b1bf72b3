// Shortcuts: the main window's actions with the bindings that work now, searchable, and the user's
// own bindings: record new keys for an action, remove its keys (they then reach the terminal), or
// go back to the defaults. The change reaches the main window at once through the preferences.
import { Cancel01Icon, Edit02Icon, RefreshIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { Fragment, useEffect, useState } from "react";
import {
  type Binding,
  actionBindingParts,
  bindingFromEvent,
  bindingsOf,
  isUsableBinding,
  matchesBinding,
  matchesDigitBinding,
  offeredActions,
  SHORTCUT_GROUPS,
  type ShortcutAction,
  type ShortcutOverrides,
  useShortcutOverrides,
} from "../../actions";
import { type TFunction, useT } from "../../i18n";
import { isMac } from "../../lib/platform";
import { setShortcutBindings } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Button, KbdGroup } from "../../ui";
import { SearchField, SectionHeader } from "../widgets";

/** The actions the list shows, by group in the groups' order, for a search text. */
export function shortcutRows(query: string, label: (a: ShortcutAction) => string, groupName: (g: string) => string) {
  const q = query.toLowerCase();
  const shown = offeredActions().filter((a) => q === "" || label(a).toLowerCase().includes(q) || groupName(a.group).toLowerCase().includes(q));
  return SHORTCUT_GROUPS.map((group) => ({ group, actions: shown.filter((a) => a.group === group) })).filter((g) => g.actions.length > 0);
}

/** Which other action a binding meets: one earlier in the table takes the keys first. */
export function bindingConflict(
  id: string,
  binding: Binding,
  overrides: ShortcutOverrides,
): { other: ShortcutAction; earlier: boolean } | null {
  const actions = offeredActions();
  const own = actions.findIndex((a) => a.id === id);
  const press = {
    key: binding.key,
    code: binding.code ?? "",
    ctrlKey: binding.ctrl === true,
    shiftKey: binding.shift === true,
    altKey: binding.alt === true,
    metaKey: binding.meta === true,
  };
  for (const [i, other] of actions.entries()) {
    if (other.id === id) continue;
    const hit = bindingsOf(other.id, overrides, isMac).some((b) => (other.anyDigit ? matchesDigitBinding(press, b) : matchesBinding(press, b)));
    if (hit) return { other, earlier: i < own };
  }
  return null;
}

function label(t: TFunction) {
  return (a: ShortcutAction) => t(a.label);
}

export function ShortcutsSection() {
  const t = useT();
  const [query, setQuery] = useState("");
  const overrides = useShortcutOverrides();
  const [recording, setRecording] = useState<string | null>(null);
  const groups = shortcutRows(query, label(t), (g) => t(`settings.sections.shortcuts.groups.${g.toLowerCase()}`));

  return (
    <div>
      <SectionHeader title={t("settings.sections.shortcuts.title")} description={t("settings.sections.shortcuts.description")} />
      <SearchField
        roomy
        className="mb-4"
        value={query}
        onChange={setQuery}
        label={t("settings.sections.shortcuts.searchPlaceholder")}
        testId="shortcuts-search"
      />
      {groups.length === 0 ? (
        <p data-testid="shortcuts-empty" className="text-xs text-muted-foreground">
          {t("settings.sections.shortcuts.noResults", { query })}
        </p>
      ) : (
        groups.map(({ group, actions }) => (
          <section key={group} className="mb-4">
            <h3 className="mb-1.5 text-2xs font-medium tracking-wide text-muted-foreground uppercase">
              {t(`settings.sections.shortcuts.groups.${group.toLowerCase()}`)}
            </h3>
            <ul className="divide-y divide-border overflow-hidden rounded-lg border border-border">
              {actions.map((a) => (
                <ShortcutRow
                  key={a.id}
                  action={a}
                  overrides={overrides}
                  recording={recording === a.id}
                  onRecord={(on) => setRecording(on ? a.id : null)}
                />
              ))}
            </ul>
          </section>
        ))
      )}
    </div>
  );
}

function ShortcutRow({
  action,
  overrides,
  recording,
  onRecord,
}: {
  action: ShortcutAction;
  overrides: ShortcutOverrides;
  recording: boolean;
  onRecord: (on: boolean) => void;
}) {
  const t = useT();
  const bindings = bindingsOf(action.id, overrides, isMac);
  const own = typeof overrides === "object" && overrides !== null && Object.hasOwn(overrides, action.id);
  const [note, setNote] = useState<string | null>(null);
  const name = t(action.label);
  const writeBindings = (next: Parameters<typeof setShortcutBindings>[1]) => {
    setNote(null);
    void setShortcutBindings(action.id, next).catch((error: unknown) => console.error("[tavro] shortcut write failed:", error));
  };

  useEffect(() => {
    if (!recording) return;
    // Caught before anything else on the page: Escape cancels here instead of closing the window.
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape" && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
        setNote(null);
        onRecord(false);
        return;
      }
      const binding = bindingFromEvent(e);
      if (!binding) return;
      if (!isUsableBinding(binding)) {
        setNote(t("settings.sections.shortcuts.needsModifier"));
        return;
      }
      const conflict = bindingConflict(action.id, binding, overrides);
      setNote(
        conflict
          ? t(conflict.earlier ? "settings.sections.shortcuts.shadowed" : "settings.sections.shortcuts.shared", { action: t(conflict.other.label) })
          : null,
      );
      onRecord(false);
      void setShortcutBindings(action.id, [binding]).catch((error: unknown) => console.error("[tavro] shortcut write failed:", error));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording, action.id, overrides, onRecord, t]);

  return (
    <li data-testid={`shortcut-${action.id}`} data-recording={recording || undefined} className="group px-3 py-2">
      <div className="flex items-center gap-3">
        <span className="min-w-0 flex-1 truncate text-xs">{name}</span>
        {recording ? (
          <span data-testid="recording" className="animate-pulse text-xs text-primary">
            {t("settings.sections.shortcuts.recording")}
          </span>
        ) : bindings.length === 0 ? (
          <span className="text-xs text-muted-foreground italic">{t("settings.sections.shortcuts.unassigned")}</span>
        ) : (
          <span data-testid="bindings" className="flex shrink-0 items-center gap-1.5">
            {bindings.map((b, i) => (
              <Fragment key={`${i}:${b.key}:${b.code ?? ""}`}>
                {i > 0 && <span className="text-2xs text-muted-foreground">{t("settings.sections.shortcuts.or")}</span>}
                <KbdGroup keys={actionBindingParts(action, b, isMac)} />
              </Fragment>
            ))}
          </span>
        )}
        <span className={cn("flex shrink-0 items-center gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100", recording && "opacity-100")}>
          <Button
            size="icon-xs"
            variant="ghost"
            aria-label={t("settings.sections.shortcuts.changeAria", { action: name })}
            aria-pressed={recording}
            data-testid="change-binding"
            onClick={() => {
              setNote(null);
              onRecord(!recording);
            }}
          >
            <HugeiconsIcon icon={Edit02Icon} />
          </Button>
          {bindings.length > 0 && (
            <Button
              size="icon-xs"
              variant="ghost"
              aria-label={t("settings.sections.shortcuts.clearAria", { action: name })}
              data-testid="clear-binding"
              onClick={() => writeBindings([])}
            >
              <HugeiconsIcon icon={Cancel01Icon} />
            </Button>
          )}
          {own && (
            <Button
              size="icon-xs"
              variant="ghost"
              aria-label={t("settings.sections.shortcuts.resetAria", { action: name })}
              data-testid="reset-binding"
              onClick={() => writeBindings(null)}
            >
              <HugeiconsIcon icon={RefreshIcon} />
            </Button>
          )}
        </span>
      </div>
      {note && (
        <p data-testid="binding-note" className="mt-1 text-[10.5px] text-muted-foreground">
          {note}
        </p>
      )}
    </li>
  );
}
