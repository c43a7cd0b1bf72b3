// The main window's keyboard actions in their fixed order: the order decides which action a key
// belongs to when two could match. The palette, the dispatcher, the menus and tooltips that show a
// binding, and the settings window's Shortcuts section all read this one table.
import { type Binding, bindingLabel, bindingParts, readBindingList } from "./binding";
import { type Feature, hasFeature } from "./features";

export const SHORTCUT_GROUPS = ["General", "Tabs", "Spaces", "Panes", "Terminal", "View", "Search", "AI", "Editor"] as const;
export type ShortcutGroup = (typeof SHORTCUT_GROUPS)[number];

export interface ShortcutAction {
  id: string;
  /** Translation key of the label. */
  label: `shortcuts.actions.${string}`;
  group: ShortcutGroup;
  /** The defaults on the platform ("mod" is ⌘ on macOS, Ctrl elsewhere). */
  defaults: (mac: boolean) => Binding[];
  /** Also fires on auto-repeated key events. */
  allowRepeat?: boolean;
  /** Matches any of the digits 1 to 9 (with the binding's modifiers). */
  anyDigit?: boolean;
  /** The feature that brings the action; absent for the workbench's own. */
  feature?: Feature;
}

/** Bindings with the platform modifier. */
function mod(key: string, extra: Omit<Binding, "key"> = {}): (mac: boolean) => Binding {
  return (mac) => ({ key, ...(mac ? { meta: true } : { ctrl: true }), ...extra });
}

function action(
  id: string,
  group: ShortcutGroup,
  defaults: Array<(mac: boolean) => Binding | null>,
  extra: Pick<ShortcutAction, "allowRepeat" | "anyDigit" | "feature"> = {},
): ShortcutAction {
  return {
    id,
    label: `shortcuts.actions.${id.replace(/\./g, "_")}`,
    group,
    defaults: (mac) => defaults.map((d) => d(mac)).filter((b): b is Binding => b !== null),
    ...extra,
  };
}

const SHIFT = { shift: true } as const;

export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  action("commandPalette.open", "General", [mod("p")]),
  action("commandPalette.content", "General", [mod("p", SHIFT)], { feature: "contentSearch" }),
  action("settings.open", "General", [mod(",")]),
  action("tab.new", "Tabs", [mod("t")]),
  action("tab.newBlock", "Tabs", [mod("t", SHIFT)], { feature: "blocks" }),
  action("tab.newPrivate", "Tabs", [mod("r")]),
  action("tab.newPreview", "Tabs", [mod("o", SHIFT)], { feature: "preview" }),
  action("tab.newEditor", "Tabs", [mod("e")], { feature: "editor" }),
  action("tab.close", "Tabs", [mod("w")]),
  action("pane.splitRight", "Panes", [mod("d")]),
  action("pane.splitDown", "Panes", [mod("d", SHIFT)]),
  action("pane.focusNext", "Panes", [mod("]", { code: "BracketRight" })]),
  action("pane.focusPrev", "Panes", [mod("[", { code: "BracketLeft" })]),
  action("pane.source", "Panes", [mod("g")], { feature: "sourceControl" }),
  action("terminal.clear", "Terminal", [(mac) => (mac ? { key: "k", meta: true } : null)]),
  action("terminal.toggleInput", "Terminal", [mod("u")], { feature: "blocks" }),
  action("blocks.prev", "Terminal", [mod("ArrowUp")], { allowRepeat: true, feature: "blocks" }),
  action("blocks.next", "Terminal", [mod("ArrowDown")], { allowRepeat: true, feature: "blocks" }),
  action("tab.next", "Tabs", [() => ({ key: "Tab", ctrl: true })], { allowRepeat: true }),
  action("tab.prev", "Tabs", [() => ({ key: "Tab", ctrl: true, shift: true })], { allowRepeat: true }),
  action("tab.selectByIndex", "Tabs", [mod("1")], { anyDigit: true }),
  // By place: Shift turns "]" into "}" on a US keyboard and into other keys elsewhere.
  action("space.next", "Spaces", [mod("]", { code: "BracketRight", shift: true })]),
  action("space.prev", "Spaces", [mod("[", { code: "BracketLeft", shift: true })]),
  action("space.overview", "Spaces", [mod("s", SHIFT)]),
  action("explorer.search", "Search", [mod("f", SHIFT)], { feature: "explorer" }),
  action("search.focus", "Search", [mod("f")]),
  action("ai.toggle", "AI", [mod("i")], { feature: "ai" }),
  action("ai.askSelection", "AI", [mod("j")], { feature: "ai" }),
  action("agent.focusAttention", "AI", [mod("a", SHIFT)]),
  action("sidebar.toggle", "View", [mod("b"), mod("b", SHIFT)]),
  action("explorer.focus", "View", [mod("e", SHIFT)], { feature: "explorer" }),
  action("view.zoomIn", "View", [mod("="), mod("+", SHIFT)], { allowRepeat: true }),
  action("view.zoomOut", "View", [mod("-"), mod("_", SHIFT)], { allowRepeat: true }),
  action("view.zoomReset", "View", [mod("0")]),
  action("view.zenMode", "View", [mod("z", SHIFT)]),
  action("editor.undo", "Editor", [mod("z")], { feature: "editor" }),
  action("editor.redo", "Editor", [mod("y")], { feature: "editor" }),
];

export type ShortcutId = string;

/** The actions this build offers: those of features it does not have yet are left out of lists. */
export function offeredActions(table: readonly ShortcutAction[] = SHORTCUT_ACTIONS): ShortcutAction[] {
  return table.filter((a) => a.feature === undefined || hasFeature(a.feature));
}

const BY_ID = new Map(SHORTCUT_ACTIONS.map((a) => [a.id, a]));

export function shortcutAction(id: string): ShortcutAction | undefined {
  return BY_ID.get(id);
}

/** The user's bindings, by action id (the `shortcuts` preference). */
export type ShortcutOverrides = Readonly<Record<string, unknown>>;

/**
 * An action's bindings: the user's list when the preference has one for it (an empty list leaves
 * the action without binding), else the defaults.
 */
export function bindingsOf(id: string, overrides: ShortcutOverrides | null | undefined, mac: boolean): Binding[] {
  // A hand-edited file can hold anything under the key.
  const map = typeof overrides === "object" && overrides !== null && !Array.isArray(overrides) ? overrides : null;
  const own = map && Object.hasOwn(map, id) ? readBindingList(map[id]) : null;
  if (own !== null) return own;
  return BY_ID.get(id)?.defaults(mac) ?? [];
}

/** The binding a label shows: the first one, user's first. */
export function shownBinding(id: string, overrides: ShortcutOverrides | null | undefined, mac: boolean): Binding | null {
  return bindingsOf(id, overrides, mac)[0] ?? null;
}

export function shownBindingParts(id: string, overrides: ShortcutOverrides | null | undefined, mac: boolean): string[] | null {
  const b = shownBinding(id, overrides, mac);
  return b ? bindingParts(b, mac) : null;
}

export function shownBindingLabel(
  id: string,
  overrides: ShortcutOverrides | null | undefined,
  mac: boolean,
  style: "blank" | "joined" = "blank",
): string | null {
  const b = shownBinding(id, overrides, mac);
  return b ? bindingLabel(b, mac, style) : null;
}
