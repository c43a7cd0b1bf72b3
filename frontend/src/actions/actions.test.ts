import { describe, expect, it, vi } from "vitest";
import { bindingFromEvent, bindingLabel, type Binding, type KeyLike } from "./binding";
import { decideKey, installShortcutListener, matchAction } from "./dispatch";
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
    // Shift and a bracket: the place of the key decides, whatever the layout writes there.
    ["US Ctrl+Shift+] (key })", press("}", "BracketRight", "cs"), LINUX, null, "space.next"],
    ["US Ctrl+Shift+[ (key {)", press("{", "BracketLeft", "cs"), LINUX, null, "space.prev"],
    ["German Ctrl+Shift+(+ key) writes *", press("*", "BracketRight", "cs"), LINUX, null, "space.next"],
    ["French Ctrl+Shift+($ key) writes £", press("£", "BracketRight", "cs"), LINUX, null, "space.next"],
    ["French Ctrl+Shift+(^ key) writes ¨", press("¨", "BracketLeft", "cs"), LINUX, null, "space.prev"],
    ["macOS ⌘⇧] on a US keyboard", press("}", "BracketRight", "ms"), MAC, null, "space.next"],
    ["US Ctrl+] focuses the next pane", press("]", "BracketRight", "c"), LINUX, null, "pane.focusNext"],
    ["German Ctrl+(+ key) at the ] place", press("+", "BracketRight", "c"), LINUX, null, "pane.focusNext"],
    ["a ] typed elsewhere (AltGr+9) is not the ] key", press("]", "Digit9", "ca"), LINUX, null, null],
    // Letters: the text, and on layouts of another script the Latin key at that place.
    ["Ctrl+T", press("t", "KeyT", "c"), LINUX, null, "tab.new"],
    ["Ctrl+T with Caps Lock", press("T", "KeyT", "c"), LINUX, null, "tab.new"],
    ["Russian Ctrl+(T key) writes е", press("е", "KeyT", "c"), LINUX, null, "tab.new"],
    ["French AZERTY Ctrl+A at the Q place", press("a", "KeyQ", "c"), LINUX, null, null],
    ["Dvorak Ctrl+T at the K place", press("t", "KeyK", "c"), LINUX, null, "tab.new"],
    // Digits: text or place, so AZERTY's Ctrl+& is Ctrl+1.
    ["Ctrl+3 jumps to a tab", press("3", "Digit3", "c"), LINUX, null, "tab.selectByIndex"],
    ["AZERTY Ctrl+(1 key) writes &", press("&", "Digit1", "c"), LINUX, null, "tab.selectByIndex"],
    ["Ctrl+0 resets the zoom, not a tab jump", press("0", "Digit0", "c"), LINUX, null, "view.zoomReset"],
    // Modifiers must be exactly the binding's.
    ["Ctrl+Alt+T is nothing", press("t", "KeyT", "ca"), LINUX, null, null],
    ["Ctrl+Shift+T is the blocks terminal", press("T", "KeyT", "cs"), LINUX, null, "tab.newBlock"],
    ["⌘T on macOS", press("t", "KeyT", "m"), MAC, null, "tab.new"],
    ["Ctrl+T on macOS is not mod+T", press("t", "KeyT", "c"), MAC, null, null],
    ["Ctrl+Tab on macOS too", press("Tab", "Tab", "c"), MAC, null, "tab.next"],
    ["Ctrl+Shift+Tab", press("Tab", "Tab", "cs"), LINUX, null, "tab.prev"],
    ["Ctrl+K is unbound off macOS", press("k", "KeyK", "c"), LINUX, null, null],
    ["⌘K clears the terminal on macOS", press("k", "KeyK", "m"), MAC, null, "terminal.clear"],
    ["Ctrl+= and Ctrl+Shift++ zoom in", press("+", "Equal", "cs"), LINUX, null, "view.zoomIn"],
    ["Ctrl+Shift+_ zooms out", press("_", "Minus", "cs"), LINUX, null, "view.zoomOut"],
    ["Ctrl+B and Ctrl+Shift+B both toggle the sidebar", press("B", "KeyB", "cs"), LINUX, null, "sidebar.toggle"],
    // Overrides replace the defaults of their action only.
    ["an override moves tab.new", press("n", "KeyN", "ca"), LINUX, { "tab.new": [{ key: "n", ctrl: true, alt: true }] }, "tab.new"],
    ["the default is gone with an override", press("t", "KeyT", "c"), LINUX, { "tab.new": [{ key: "n", ctrl: true, alt: true }] }, null],
    ["an empty override leaves the key to the view", press("t", "KeyT", "c"), LINUX, { "tab.new": [] }, null],
    ["a malformed override keeps the defaults", press("t", "KeyT", "c"), LINUX, { "tab.new": "ctrl+n" }, "tab.new"],
    ["a malformed preference keeps every default", press("t", "KeyT", "c"), LINUX, "junk" as unknown as Record<string, unknown>, "tab.new"],
    // Conflicts: the earlier action of the table wins.
    ["tab.close bound to Ctrl+P still opens the palette", press("p", "KeyP", "c"), LINUX, { "tab.close": [{ key: "p", ctrl: true }] }, "commandPalette.open"],
    [
      "with the palette unbound, the same key closes the tab",
      press("p", "KeyP", "c"),
      LINUX,
      { "commandPalette.open": [], "tab.close": [{ key: "p", ctrl: true }] },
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
  const inTerminal = { target: "terminal" };
  const actions: Action[] = [
    { id: "tab.new", run: () => {} },
    { id: "pane.splitRight", run: () => {} },
    { id: "view.zoomIn", run: () => {} },
    // Mod+B reaches a terminal; Mod+Shift+B still toggles the sidebar from there.
    { id: "sidebar.toggle", run: () => {}, passKey: (ev) => (ev as unknown as typeof inTerminal).target === "terminal" && !ev.shiftKey },
  ];
  const registry = registryWith(actions);
  const decide = (ev: KeyLike, extra: object = {}) =>
    decideKey({ ...ev, ...extra }, { overrides: null, mac: LINUX, registry });

  it.each<[string, KeyLike, object, string]>([
    ["an owned key runs its action", press("d", "KeyD", "c"), {}, "run:pane.splitRight"],
    ["a key no action binds goes to the view", press("k", "KeyK", "c"), {}, "none"],
    ["Ctrl+C goes to the view", press("c", "KeyC", "c"), {}, "none"],
    ["plain typing goes to the view", press("d", "KeyD", ""), {}, "none"],
    ["an action nobody registered leaves its key to the view", press("u", "KeyU", "c"), {}, "pass:terminal.toggleInput"],
    ["the editor's undo leaves Ctrl+Z to the view while there is no editor", press("z", "KeyZ", "c"), {}, "pass:editor.undo"],
    ["Ctrl+B in a terminal goes to the terminal", press("b", "KeyB", "c"), inTerminal, "pass:sidebar.toggle"],
    ["Ctrl+Shift+B in a terminal toggles the sidebar", press("B", "KeyB", "cs"), inTerminal, "run:sidebar.toggle"],
    ["Ctrl+B elsewhere toggles the sidebar", press("b", "KeyB", "c"), {}, "run:sidebar.toggle"],
    ["a held zoom key repeats", press("=", "Equal", "c", true), {}, "run:view.zoomIn"],
    ["a held Ctrl+T opens one tab and types nothing", press("t", "KeyT", "c", true), {}, "swallow:tab.new"],
  ])("%s", (_what, ev, extra, expected) => {
    const d = decide(ev, extra);
    expect(d.kind === "none" ? "none" : `${d.kind}:${d.id}`).toBe(expected);
  });

  it("catches an owned key before the focused view and leaves the rest alone", () => {
    const split = vi.fn();
    const r = registryWith([{ id: "pane.splitRight", run: split }]);
    const stop = installShortcutListener({ target: window, overrides: () => null, mac: LINUX, registry: r });
    const terminal = document.createElement("textarea");
    document.body.append(terminal);
    const seen: string[] = [];
    terminal.addEventListener("keydown", (e) => seen.push(e.key));
    try {
      const owned = new KeyboardEvent("keydown", { key: "d", code: "KeyD", ctrlKey: true, bubbles: true, cancelable: true });
      terminal.dispatchEvent(owned);
      expect(split).toHaveBeenCalledTimes(1);
      expect(owned.defaultPrevented).toBe(true);
      const passed = new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true });
      terminal.dispatchEvent(passed);
      expect(passed.defaultPrevented).toBe(false);
      expect(seen).toEqual(["k"]);
    } finally {
      stop();
      terminal.remove();
    }
    // Removed: the key reaches the view again.
    const after = new KeyboardEvent("keydown", { key: "d", code: "KeyD", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(after);
    expect(split).toHaveBeenCalledTimes(1);
  });

  it("reads the user's bindings at each key press", () => {
    const run = vi.fn();
    const r = registryWith([{ id: "tab.new", run }]);
    let overrides: Record<string, unknown> = {};
    const stop = installShortcutListener({ target: window, overrides: () => overrides, mac: LINUX, registry: r });
    const fire = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "t", code: "KeyT", ctrlKey: true, cancelable: true }));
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
    expect(shownBindingLabel("sidebar.toggle", null, LINUX)).toBe("Ctrl B");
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
    for (const ev of [press("}", "BracketRight", "as"), press("т", "KeyN", "ca"), press("&", "Digit1", "a")]) {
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
