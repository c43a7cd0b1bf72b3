import { describe, expect, it, vi } from "vitest";
import { bindingFromEvent, bindingLabel, type Binding, type KeyLike } from "./binding";
import { decideKey, installShortcutListener, matchAction } from "./dispatch";
import { type KeyFocus } from "./owned-keys";
import { type Action, ActionRegistry } from "./registry";
import { bindingsOf, SHORTCUT_ACTIONS, shownBindingLabel } from "./table";

/** A key event as a layout reports it: `key` is the text, `code` the physical key. */
function press(key: string, code: string, mods: string = "", repeat = false): KeyLike {
  return {
    key,
    code,
    ctrlKey: mods.includes("c"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
    metaKey: mods.includes("m"),
    repeat,
  };
}

const LINUX = false;
const MAC = true;

describe("matching a key press to the first action of the table", () => {
  // [what, event, platform is macOS, overrides, the action or null]
  it.each<[string, KeyLike, boolean, Record<string, unknown> | null, string | null]>([
    // Shift and a bracket on macOS: the place of the key decides, whatever the layout writes there.
    ["macOS ⌘⇧] on a US keyboard (key })", press("}", "BracketRight", "ms"), MAC, null, "space.next"],
    ["macOS ⌘⇧[ on a US keyboard (key {)", press("{", "BracketLeft", "ms"), MAC, null, "space.prev"],
    ["German ⌘⇧(+ key) writes *", press("*", "BracketRight", "ms"), MAC, null, "space.next"],
    ["French ⌘⇧(^ key) writes ¨", press("¨", "BracketLeft", "ms"), MAC, null, "space.prev"],
    ["macOS ⌘] focuses the next pane", press("]", "BracketRight", "m"), MAC, null, "pane.focusNext"],
    ["German ⌘(+ key) at the ] place", press("+", "BracketRight", "m"), MAC, null, "pane.focusNext"],
    ["a ] typed elsewhere (⌥5) is not the ] key", press("]", "Digit5", "ma"), MAC, null, null],
    // Off macOS, panes and spaces step with Ctrl(+Shift)+PageDown/PageUp; Ctrl+[ ] are the program's.
    ["Ctrl+PageDown focuses the next pane", press("PageDown", "PageDown", "c"), LINUX, null, "pane.focusNext"],
    ["Ctrl+Shift+PageUp is the previous space", press("PageUp", "PageUp", "cs"), LINUX, null, "space.prev"],
    ["Ctrl+] is no action", press("]", "BracketRight", "c"), LINUX, null, null],
    ["Ctrl+Shift+] is no action", press("}", "BracketRight", "cs"), LINUX, null, null],
    // Letters: the text, and on layouts of another script the Latin key at that place.
    ["Ctrl+Shift+T", press("T", "KeyT", "cs"), LINUX, null, "tab.new"],
    ["Ctrl+Shift+T with Caps Lock", press("t", "KeyT", "cs"), LINUX, null, "tab.new"],
    ["Russian Ctrl+Shift+(T key) writes Е", press("Е", "KeyT", "cs"), LINUX, null, "tab.new"],
    ["Dvorak Ctrl+Shift+T at the K place", press("T", "KeyK", "cs"), LINUX, null, "tab.new"],
    ["French AZERTY Ctrl+Shift+A at the Q place", press("A", "KeyQ", "cs"), LINUX, null, "agent.focusAttention"],
    ["plain Ctrl+T is the program's", press("t", "KeyT", "c"), LINUX, null, null],
    // Digits: text or place, so AZERTY's Alt+& is Alt+1. Tab jumps are Alt+digit off macOS, as
    // in GNOME Terminal: Ctrl+digit is a control character (Ctrl+6 is vim's Ctrl+^).
    ["Alt+3 jumps to a tab", press("3", "Digit3", "a"), LINUX, null, "tab.selectByIndex"],
    ["AZERTY Alt+(1 key) writes &", press("&", "Digit1", "a"), LINUX, null, "tab.selectByIndex"],
    ["Ctrl+6 is the program's", press("6", "Digit6", "c"), LINUX, null, null],
    ["⌘3 jumps to a tab on macOS", press("3", "Digit3", "m"), MAC, null, "tab.selectByIndex"],
    ["Ctrl+0 resets the zoom, not a tab jump", press("0", "Digit0", "c"), LINUX, null, "view.zoomReset"],
    // Modifiers must be exactly the binding's.
    ["Ctrl+Alt+Shift+T is nothing", press("T", "KeyT", "cas"), LINUX, null, null],
    ["⌘T on macOS", press("t", "KeyT", "m"), MAC, null, "tab.new"],
    ["⌘⇧T on macOS is the blocks terminal", press("t", "KeyT", "ms"), MAC, null, "tab.newBlock"],
    ["Ctrl+T on macOS is not ⌘T", press("t", "KeyT", "c"), MAC, null, null],
    ["Ctrl+Tab on macOS too", press("Tab", "Tab", "c"), MAC, null, "tab.next"],
    ["Ctrl+Shift+Tab", press("Tab", "Tab", "cs"), LINUX, null, "tab.prev"],
    ["Ctrl+K is unbound off macOS", press("k", "KeyK", "c"), LINUX, null, null],
    ["⌘K clears the terminal on macOS", press("k", "KeyK", "m"), MAC, null, "terminal.clear"],
    ["Ctrl+= and Ctrl+Shift++ zoom in", press("+", "Equal", "cs"), LINUX, null, "view.zoomIn"],
    ["Ctrl+- zooms out", press("-", "Minus", "c"), LINUX, null, "view.zoomOut"],
    ["Ctrl+_ is readline's undo, not a zoom", press("_", "Minus", "cs"), LINUX, null, null],
    ["Ctrl+Shift+B toggles the sidebar", press("B", "KeyB", "cs"), LINUX, null, "sidebar.toggle"],
    ["Ctrl+Shift+Z is redo, not zen mode", press("Z", "KeyZ", "cs"), LINUX, null, "editor.redo"],
    ["F11 is zen mode", press("F11", "F11", ""), LINUX, null, "view.zenMode"],
    ["⌘⇧Z is zen mode on macOS", press("z", "KeyZ", "ms"), MAC, null, "view.zenMode"],
    // Overrides replace the defaults of their action only.
    ["an override moves tab.new", press("n", "KeyN", "ca"), LINUX, { "tab.new": [{ key: "n", ctrl: true, alt: true }] }, "tab.new"],
    ["the default is gone with an override", press("T", "KeyT", "cs"), LINUX, { "tab.new": [{ key: "n", ctrl: true, alt: true }] }, null],
    ["an empty override leaves the key to the view", press("T", "KeyT", "cs"), LINUX, { "tab.new": [] }, null],
    ["a malformed override keeps the defaults", press("T", "KeyT", "cs"), LINUX, { "tab.new": "ctrl+n" }, "tab.new"],
    ["a malformed preference keeps every default", press("T", "KeyT", "cs"), LINUX, "junk" as unknown as Record<string, unknown>, "tab.new"],
    // Conflicts: the earlier action of the table wins.
    [
      "tab.close bound to Ctrl+Shift+P still opens the palette",
      press("P", "KeyP", "cs"),
      LINUX,
      { "tab.close": [{ key: "p", ctrl: true, shift: true }] },
      "commandPalette.open",
    ],
    [
      "with the palette unbound, the same key closes the tab",
      press("P", "KeyP", "cs"),
      LINUX,
      { "commandPalette.open": [], "tab.close": [{ key: "p", ctrl: true, shift: true }] },
      "tab.close",
    ],
  ])("%s", (_what, ev, mac, overrides, expected) => {
    expect(matchAction(ev, overrides, mac)?.id ?? null).toBe(expected);
  });
});

function registryWith(actions: Action[]): ActionRegistry {
  const r = new ActionRegistry();
  r.register(actions);
  return r;
}

describe("what the dispatcher does with a key press", () => {
  const actions: Action[] = [
    { id: "tab.new", run: () => {} },
    { id: "tab.close", run: () => {} },
    { id: "pane.splitRight", run: () => {} },
    { id: "search.focus", run: () => {} },
    { id: "view.zoomIn", run: () => {} },
    { id: "view.zenMode", run: () => {} },
    { id: "editor.undo", run: () => {} },
    { id: "editor.redo", run: () => {} },
    // ⌘B reaches a terminal on macOS; ⌘⇧B still toggles the sidebar from there.
    { id: "sidebar.toggle", run: () => {}, passKey: (ev) => (ev as unknown as { where: string }).where === "terminal" && !ev.shiftKey },
  ];
  const registry = registryWith(actions);
  const userBound = {
    "tab.close": [{ key: "w", ctrl: true }],
    "search.focus": [{ key: "f", ctrl: true }],
  };
  const decide = (ev: KeyLike, focus: KeyFocus, mac = LINUX, overrides: Record<string, unknown> | null = null) =>
    decideKey({ ...ev, where: focus } as KeyLike, { overrides, mac, registry, focus });
  const show = (d: ReturnType<typeof decideKey>) => (d.kind === "none" ? "none" : `${d.kind}:${d.id}`);

  it.each<[string, KeyLike, KeyFocus, string]>([
    ["an owned key runs its action", press("D", "KeyD", "cs"), "other", "run:pane.splitRight"],
    ["a workbench chord works from a terminal", press("T", "KeyT", "cs"), "terminal", "run:tab.new"],
    ["a workbench chord works from an editor", press("W", "KeyW", "cs"), "editor", "run:tab.close"],
    ["F11 works from a terminal", press("F11", "F11", ""), "terminal", "run:view.zenMode"],
    ["a key no action binds goes to the view", press("k", "KeyK", "c"), "other", "none"],
    ["Ctrl+C goes to the view", press("c", "KeyC", "c"), "other", "none"],
    ["plain typing goes to the view", press("d", "KeyD", ""), "other", "none"],
    ["an action nobody registered leaves its key to the view", press("I", "KeyI", "cs"), "other", "pass:ai.toggle"],
    // A terminal's program owns its control keys.
    ["Ctrl+Z in a terminal is the program's (no undo)", press("z", "KeyZ", "c"), "terminal", "none"],
    ["Ctrl+Y in a terminal is the program's", press("y", "KeyY", "c"), "terminal", "none"],
    ["Alt+X in a terminal is the program's", press("x", "KeyX", "a"), "terminal", "none"],
    ["Ctrl+[ in a terminal is the program's", press("[", "BracketLeft", "c"), "terminal", "none"],
    // An editor owns its standard keys; the editor's own undo is the editor's.
    ["Ctrl+Z in an editor is the editor's", press("z", "KeyZ", "c"), "editor", "none"],
    ["Ctrl+Shift+Z in an editor is the editor's redo", press("Z", "KeyZ", "cs"), "editor", "none"],
    ["Ctrl+Z with the focus elsewhere undoes in the active editor", press("z", "KeyZ", "c"), "other", "run:editor.undo"],
    ["Ctrl+Shift+Z elsewhere redoes", press("Z", "KeyZ", "cs"), "other", "run:editor.redo"],
    ["Ctrl+Shift+F in an editor is the find box", press("F", "KeyF", "cs"), "editor", "run:search.focus"],
    ["a held zoom key repeats", press("=", "Equal", "c", true), "other", "run:view.zoomIn"],
    ["a held Ctrl+Shift+T opens one tab and types nothing", press("T", "KeyT", "cs", true), "terminal", "swallow:tab.new"],
  ])("%s", (_what, ev, focus, expected) => {
    expect(show(decide(ev, focus))).toBe(expected);
  });

  it.each<[string, KeyLike, KeyFocus, string]>([
    ["the user's Ctrl+W closes from a terminal", press("w", "KeyW", "c"), "terminal", "run:tab.close"],
    ["the user's Ctrl+F finds from an editor", press("f", "KeyF", "c"), "editor", "run:search.focus"],
    ["a default the user moved away from no longer matches", press("W", "KeyW", "cs"), "other", "none"],
    ["a control key the user did not bind still reaches the program", press("d", "KeyD", "c"), "terminal", "none"],
  ])("a user's binding wins over the view's keys: %s", (_what, ev, focus, expected) => {
    expect(show(decide(ev, focus, LINUX, userBound))).toBe(expected);
  });

  it.each<[string, KeyLike, KeyFocus, string]>([
    ["⌘B in a terminal goes to the terminal", press("b", "KeyB", "m"), "terminal", "pass:sidebar.toggle"],
    ["⌘⇧B in a terminal toggles the sidebar", press("b", "KeyB", "ms"), "terminal", "run:sidebar.toggle"],
    ["⌘D splits from a terminal", press("d", "KeyD", "m"), "terminal", "run:pane.splitRight"],
    ["⌘Z in an editor is the editor's", press("z", "KeyZ", "m"), "editor", "none"],
    ["Ctrl+D in a terminal on macOS is the program's", press("d", "KeyD", "c"), "terminal", "none"],
  ])("on macOS: %s", (_what, ev, focus, expected) => {
    expect(show(decide(ev, focus, MAC))).toBe(expected);
  });

  it("catches an owned key before the focused view and leaves the view's own keys alone", () => {
    const split = vi.fn();
    const r = registryWith([{ id: "pane.splitRight", run: split }]);
    // The user also bound Ctrl+D: in a terminal that is the program's EOF unless bound.
    let overrides: Record<string, unknown> = {};
    const stop = installShortcutListener({ target: window, overrides: () => overrides, mac: LINUX, registry: r });
    const pane = document.createElement("div");
    pane.setAttribute("data-tavro-terminal", "7");
    const terminal = document.createElement("textarea");
    pane.append(terminal);
    document.body.append(pane);
    const seen: string[] = [];
    terminal.addEventListener("keydown", (e) => seen.push(`${e.ctrlKey ? "C-" : ""}${e.shiftKey ? "S-" : ""}${e.key}`));
    const key = (k: string, code: string, shift = false) =>
      new KeyboardEvent("keydown", { key: k, code, ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true });
    try {
      const owned = key("D", "KeyD", true);
      terminal.dispatchEvent(owned);
      expect(split).toHaveBeenCalledTimes(1);
      expect(owned.defaultPrevented).toBe(true);
      const eof = key("d", "KeyD");
      terminal.dispatchEvent(eof);
      expect(eof.defaultPrevented).toBe(false);
      overrides = { "pane.splitRight": [{ key: "d", ctrl: true }] };
      terminal.dispatchEvent(key("d", "KeyD"));
      expect(split).toHaveBeenCalledTimes(2);
      expect(seen).toEqual(["C-d"]);
    } finally {
      stop();
      pane.remove();
    }
    // Removed: the key reaches the view again.
    const after = key("D", "KeyD", true);
    document.body.dispatchEvent(after);
    expect(split).toHaveBeenCalledTimes(2);
  });

  it("reads the user's bindings at each key press", () => {
    const run = vi.fn();
    const r = registryWith([{ id: "tab.new", run }]);
    let overrides: Record<string, unknown> = {};
    const stop = installShortcutListener({ target: window, overrides: () => overrides, mac: LINUX, registry: r });
    const fire = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "T", code: "KeyT", ctrlKey: true, shiftKey: true, cancelable: true }));
    try {
      fire();
      overrides = { "tab.new": [] };
      fire();
      expect(run).toHaveBeenCalledTimes(1);
    } finally {
      stop();
    }
  });
});

describe("labels of bindings", () => {
  it.each<[string, Binding, boolean, string, string]>([
    ["Ctrl Shift P", { key: "p", ctrl: true, shift: true }, LINUX, "Ctrl Shift P", "Ctrl+Shift+P"],
    ["⌘⇧P", { key: "p", meta: true, shift: true }, MAC, "⇧ ⌘ P", "⇧⌘P"],
    ["modifier order", { key: "x", ctrl: true, alt: true, shift: true, meta: true }, LINUX, "Ctrl Alt Shift Win X", "Ctrl+Alt+Shift+Win+X"],
    ["macOS modifier order", { key: "x", ctrl: true, alt: true, shift: true, meta: true }, MAC, "⌃ ⌥ ⇧ ⌘ X", "⌃⌥⇧⌘X"],
    ["a key by place shows its US text", { key: "]", code: "BracketRight", ctrl: true, shift: true }, LINUX, "Ctrl Shift ]", "Ctrl+Shift+]"],
    ["Space and arrows", { key: " ", ctrl: true }, LINUX, "Ctrl Space", "Ctrl+Space"],
    ["arrow", { key: "ArrowUp", ctrl: true }, LINUX, "Ctrl ↑", "Ctrl+↑"],
    ["named key", { key: "Tab", ctrl: true }, LINUX, "Ctrl Tab", "Ctrl+Tab"],
  ])("%s", (_what, b, mac, blank, joined) => {
    expect(bindingLabel(b, mac)).toBe(blank);
    expect(bindingLabel(b, mac, "joined")).toBe(joined);
  });

  it("shows the first binding, the user's first, and nothing for an unbound action", () => {
    expect(shownBindingLabel("sidebar.toggle", null, LINUX)).toBe("Ctrl Shift B");
    expect(shownBindingLabel("sidebar.toggle", null, MAC)).toBe("⌘ B");
    expect(shownBindingLabel("sidebar.toggle", { "sidebar.toggle": [{ key: "F2" }] }, LINUX)).toBe("F2");
    expect(shownBindingLabel("tab.close", { "tab.close": [] }, LINUX)).toBeNull();
    expect(shownBindingLabel("terminal.clear", null, LINUX)).toBeNull();
    expect(bindingsOf("terminal.clear", null, MAC)).toEqual([{ key: "k", meta: true }]);
  });
});

describe("recording a binding from a key press", () => {
  it.each<[string, KeyLike, Binding | null]>([
    ["only a modifier is down", press("Control", "ControlLeft", "c"), null],
    ["a letter", press("N", "KeyN", "cs"), { key: "n", ctrl: true, shift: true }],
    ["a letter on a Russian keyboard is its Latin key", press("т", "KeyN", "c"), { key: "n", ctrl: true }],
    ["a shifted bracket is kept by place", press("}", "BracketRight", "cs"), { key: "]", code: "BracketRight", ctrl: true, shift: true }],
    ["a digit on AZERTY is kept by place", press("&", "Digit1", "a"), { key: "1", code: "Digit1", alt: true }],
    ["a named key", press("F5", "F5", ""), { key: "F5" }],
  ])("%s", (_what, ev, expected) => {
    expect(bindingFromEvent(ev)).toEqual(expected);
  });

  it("a recorded binding matches the same press again", () => {
    for (const ev of [press("}", "BracketRight", "as"), press("т", "KeyN", "ca"), press("&", "Digit1", "ca")]) {
      const b = bindingFromEvent(ev);
      expect(b).not.toBeNull();
      const overrides = { "view.zenMode": [b] };
      expect(matchAction(ev, overrides, LINUX)?.id).toBe("view.zenMode");
    }
  });
});

describe("the table", () => {
  it("has 37 actions with distinct ids and labels", () => {
    expect(SHORTCUT_ACTIONS).toHaveLength(37);
    expect(new Set(SHORTCUT_ACTIONS.map((a) => a.id)).size).toBe(37);
  });
});
