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

/** A binding on macOS (⌘ is the platform modifier there). */
function cmd(key: string, extra: Omit<Binding, "key"> = {}): Binding {
  return { key, meta: true, ...extra };
}

/** A binding on Linux and Windows. */
function ctrl(key: string, extra: Omit<Binding, "key"> = {}): Binding {
  return { key, ctrl: true, ...extra };
}

const SHIFT = { shift: true } as const;

function action(
  id: string,
  group: ShortcutGroup,
  defaults: { mac: Binding[]; pc: Binding[] },
  extra: Pick<ShortcutAction, "allowRepeat" | "anyDigit" | "feature"> = {},
): ShortcutAction {
  return {
    id,
    label: `shortcuts.actions.${id.replace(/\./g, "_")}`,
    group,
    defaults: (mac) => (mac ? defaults.mac : defaults.pc).map((b) => ({ ...b })),
    ...extra,
  };
}

/** The same binding on both, with ⌘ on macOS and Ctrl elsewhere. */
function both(key: string, extra: Omit<Binding, "key"> = {}): { mac: Binding[]; pc: Binding[] } {
  return { mac: [cmd(key, extra)], pc: [ctrl(key, extra)] };
}

// On Linux and Windows the program in front of the user owns plain Ctrl+letter, Ctrl+[ ] \ / Space
// and Alt+key (a shell's EOF, word erase, history search; Escape in vim), and an editor owns its
// standard keys; the workbench's own actions sit on Ctrl+Shift as in Linux terminals, or on keys
// nothing else claims (Ctrl+Tab, Ctrl+PageUp/PageDown, zoom, F11). macOS keeps ⌘. The tab jumps
// sit on Alt+1…9 as in GNOME Terminal and Konsole: Ctrl+2…8 are control characters a program
// reads (Ctrl+^ is vim's alternate file), and a terminal user jumps tabs from inside a terminal.
export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  action("commandPalette.open", "General", { mac: [cmd("p")], pc: [ctrl("p", SHIFT)] }),
  action("commandPalette.content", "General", { mac: [cmd("p", SHIFT)], pc: [ctrl("h", SHIFT)] }, { feature: "contentSearch" }),
  action("settings.open", "General", both(",")),
  action("tab.new", "Tabs", { mac: [cmd("t")], pc: [ctrl("t", SHIFT)] }),
  action("tab.newBlock", "Tabs", { mac: [cmd("t", SHIFT)], pc: [ctrl("Enter", SHIFT)] }, { feature: "blocks" }),
  action("tab.newPrivate", "Tabs", { mac: [cmd("r")], pc: [ctrl("r", SHIFT)] }),
  action("tab.newPreview", "Tabs", { mac: [cmd("o", SHIFT)], pc: [ctrl("q", SHIFT)] }, { feature: "preview" }),
  action("tab.newEditor", "Tabs", { mac: [cmd("e")], pc: [ctrl("n", SHIFT)] }, { feature: "editor" }),
  action("tab.close", "Tabs", { mac: [cmd("w")], pc: [ctrl("w", SHIFT)] }),
  action("pane.splitRight", "Panes", { mac: [cmd("d")], pc: [ctrl("d", SHIFT)] }),
  action("pane.splitDown", "Panes", { mac: [cmd("d", SHIFT)], pc: [ctrl("x", SHIFT)] }),
  action("pane.focusNext", "Panes", { mac: [cmd("]", { code: "BracketRight" })], pc: [ctrl("PageDown")] }),
  action("pane.focusPrev", "Panes", { mac: [cmd("[", { code: "BracketLeft" })], pc: [ctrl("PageUp")] }),
  action("pane.source", "Panes", { mac: [cmd("g")], pc: [ctrl("y", SHIFT)] }, { feature: "sourceControl" }),
  action("terminal.clear", "Terminal", { mac: [cmd("k")], pc: [] }),
  // Ctrl+U is the line editor's, Ctrl+Shift+U the input method's: the key left of 1, by place.
  action("terminal.toggleInput", "Terminal", { mac: [cmd("u")], pc: [ctrl("`", { code: "Backquote" })] }, { feature: "blocks" }),
  action("blocks.prev", "Terminal", both("ArrowUp"), { allowRepeat: true, feature: "blocks" }),
  action("blocks.next", "Terminal", both("ArrowDown"), { allowRepeat: true, feature: "blocks" }),
  action("tab.next", "Tabs", { mac: [ctrl("Tab")], pc: [ctrl("Tab")] }, { allowRepeat: true }),
  action("tab.prev", "Tabs", { mac: [ctrl("Tab", SHIFT)], pc: [ctrl("Tab", SHIFT)] }, { allowRepeat: true }),
  action("tab.selectByIndex", "Tabs", { mac: [cmd("1")], pc: [{ key: "1", alt: true }] }, { anyDigit: true }),
  // By place: Shift turns "]" into "}" on a US keyboard and into other keys elsewhere.
  action("space.next", "Spaces", { mac: [cmd("]", { code: "BracketRight", shift: true })], pc: [ctrl("PageDown", SHIFT)] }),
  action("space.prev", "Spaces", { mac: [cmd("[", { code: "BracketLeft", shift: true })], pc: [ctrl("PageUp", SHIFT)] }),
  action("space.overview", "Spaces", both("s", SHIFT)),
  action("explorer.search", "Search", { mac: [cmd("f", SHIFT)], pc: [ctrl("o", SHIFT)] }, { feature: "explorer" }),
  action("search.focus", "Search", { mac: [cmd("f")], pc: [ctrl("f", SHIFT)] }),
  action("ai.toggle", "AI", { mac: [cmd("i")], pc: [ctrl("i", SHIFT)] }, { feature: "ai" }),
  action("ai.askSelection", "AI", { mac: [cmd("j")], pc: [ctrl("j", SHIFT)] }, { feature: "ai" }),
  action("agent.focusAttention", "AI", both("a", SHIFT)),
  action("sidebar.toggle", "View", { mac: [cmd("b"), cmd("b", SHIFT)], pc: [ctrl("b", SHIFT)] }),
  action("explorer.focus", "View", both("e", SHIFT), { feature: "explorer" }),
  // Ctrl+_ (Ctrl+Shift+-) is a control character off macOS: readline's undo.
  action("view.zoomIn", "View", { mac: [cmd("="), cmd("+", SHIFT)], pc: [ctrl("="), ctrl("+", SHIFT)] }, { allowRepeat: true }),
  action("view.zoomOut", "View", { mac: [cmd("-"), cmd("_", SHIFT)], pc: [ctrl("-")] }, { allowRepeat: true }),
  action("view.zoomReset", "View", both("0")),
  // Ctrl+Shift+Z is redo in editors and line editors.
  action("view.zenMode", "View", { mac: [cmd("z", SHIFT)], pc: [{ key: "F11" }] }),
  // The editor's own keys: they act on the active editor tab while the focus is elsewhere.
  action("editor.undo", "Editor", both("z"), { feature: "editor" }),
  action("editor.redo", "Editor", { mac: [cmd("y")], pc: [ctrl("y"), ctrl("z", SHIFT)] }, { feature: "editor" }),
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

/** The key caps of one of an action's bindings: a tab jump shows the digits it takes ("1…9"). */
export function actionBindingParts(action: Pick<ShortcutAction, "anyDigit">, b: Binding, mac: boolean): string[] {
  const parts = bindingParts(b, mac);
  if (action.anyDigit) parts[parts.length - 1] = "1…9";
  return parts;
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
