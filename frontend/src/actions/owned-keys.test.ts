import { describe, expect, it } from "vitest";
import { editorKeymap } from "../editor/setup";
import { type Binding, bindingLabel, type KeyLike, matchesBinding } from "./binding";
import { EDITOR_KEY_NAMES, isEditorKey, isProgramKey, keyFocusOf } from "./owned-keys";
import { offeredActions, SHORTCUT_ACTIONS } from "./table";

function press(key: string, code: string, mods = ""): KeyLike {
  return { key, code, ctrlKey: mods.includes("c"), shiftKey: mods.includes("s"), altKey: mods.includes("a"), metaKey: mods.includes("m") };
}

/** The key press a binding stands for, as a US keyboard reports it. */
function pressOf(b: Binding): KeyLike {
  const letter = /^[a-z]$/.test(b.key);
  return {
    key: letter && b.shift ? b.key.toUpperCase() : b.key,
    code: b.code ?? (letter ? `Key${b.key.toUpperCase()}` : /^[0-9]$/.test(b.key) ? `Digit${b.key}` : b.key),
    ctrlKey: b.ctrl === true,
    shiftKey: b.shift === true,
    altKey: b.alt === true,
    metaKey: b.meta === true,
  };
}

// Chords a Linux terminal keeps for itself besides the program's keys: copy, paste, and the
// input method's Unicode entry.
const TERMINAL_OWN = [
  { key: "c", ctrl: true, shift: true },
  { key: "v", ctrl: true, shift: true },
  { key: "u", ctrl: true, shift: true },
];

describe("the keys a program owns in a terminal", () => {
  it.each<[string, KeyLike, boolean]>([
    ["Ctrl+D (EOF)", press("d", "KeyD", "c"), true],
    ["Ctrl+W on a Russian layout", press("ц", "KeyW", "c"), true],
    ["Ctrl+[ (Escape)", press("[", "BracketLeft", "c"), true],
    ["Ctrl+\\", press("\\", "Backslash", "c"), true],
    ["Ctrl+/", press("/", "Slash", "c"), true],
    ["Ctrl+Space", press(" ", "Space", "c"), true],
    ["Ctrl+_ typed with Shift", press("_", "Minus", "cs"), true],
    ["Alt+x", press("x", "KeyX", "a"), true],
    ["Ctrl+Alt+x", press("x", "KeyX", "ca"), true],
    ["Ctrl+Shift+D is the terminal application's", press("D", "KeyD", "cs"), false],
    ["Ctrl+1 (xterm sends the digit)", press("1", "Digit1", "c"), false],
    ["Ctrl+6 (Ctrl+^, vim's alternate file)", press("6", "Digit6", "c"), true],
    ["Ctrl+2 (NUL)", press("2", "Digit2", "c"), true],
    ["Alt+3 is the tab jump of Linux terminals", press("3", "Digit3", "a"), false],
    ["Alt+Shift+3 is the program's", press("#", "Digit3", "as"), true],
    ["Ctrl+- at the / place of a German keyboard", press("-", "Slash", "c"), false],
    ["Ctrl+Tab", press("Tab", "Tab", "c"), false],
    ["F11", press("F11", "F11"), false],
    ["plain typing", press("d", "KeyD"), false],
    ["Alt alone", press("Alt", "AltLeft", "a"), false],
  ])("%s", (_what, ev, owned) => {
    expect(isProgramKey(ev)).toBe(owned);
  });

  it("knows where the keyboard is", () => {
    document.body.innerHTML = `<div data-tavro-terminal="1"><textarea id="t"></textarea></div><div class="cm-editor"><div id="e"></div></div><input id="o">`;
    expect(keyFocusOf(document.getElementById("t"))).toBe("terminal");
    expect(keyFocusOf(document.getElementById("e"))).toBe("editor");
    expect(keyFocusOf(document.getElementById("o"))).toBe("other");
    expect(keyFocusOf(null)).toBe("other");
    document.body.innerHTML = "";
  });
});

describe("the default table off macOS", () => {
  const pc = SHORTCUT_ACTIONS.map((a) => ({ a, bindings: a.defaults(false) }));
  // The editor's own undo and redo act on the active editor tab and pass everywhere else.
  const workbench = pc.filter(({ a }) => a.group !== "Editor");

  it("takes no key a terminal's program or the terminal owns", () => {
    const taken = workbench.flatMap(({ a, bindings }) =>
      bindings
        .filter((b) => isProgramKey(pressOf(b)) || TERMINAL_OWN.some((t) => matchesBinding(pressOf(b), t)))
        .map((b) => `${a.id}: ${bindingLabel(b, false)}`),
    );
    expect(taken).toEqual([]);
  });

  it("takes no key of the editor's keymap", () => {
    const taken = workbench.flatMap(({ a, bindings }) =>
      bindings.filter((b) => isEditorKey(pressOf(b), false)).map((b) => `${a.id}: ${bindingLabel(b, false)}`),
    );
    expect(taken).toEqual([]);
  });

  it("gives no two actions the same keys", () => {
    const seen = new Map<string, string>();
    const twice: string[] = [];
    for (const { a, bindings } of pc) {
      for (const b of bindings) {
        const label = bindingLabel(b, false);
        const other = seen.get(label);
        if (other) twice.push(`${label}: ${other} and ${a.id}`);
        seen.set(label, a.id);
      }
    }
    expect(twice).toEqual([]);
  });

  it("binds every action this build offers", () => {
    expect(offeredActions().filter((a) => a.id !== "terminal.clear" && a.defaults(false).length === 0).map((a) => a.id)).toEqual([]);
  });

  it("keeps macOS on ⌘ as before", () => {
    const mac = Object.fromEntries(SHORTCUT_ACTIONS.map((a) => [a.id, a.defaults(true).map((b) => bindingLabel(b, true, "joined")).join(" ")]));
    expect(mac).toEqual({
      "commandPalette.open": "⌘P",
      "commandPalette.content": "⇧⌘P",
      "settings.open": "⌘,",
      "tab.new": "⌘T",
      "tab.newBlock": "⇧⌘T",
      "tab.newPrivate": "⌘R",
      "tab.newPreview": "⇧⌘O",
      "tab.newEditor": "⌘E",
      "tab.close": "⌘W",
      "pane.splitRight": "⌘D",
      "pane.splitDown": "⇧⌘D",
      "pane.focusNext": "⌘]",
      "pane.focusPrev": "⌘[",
      "pane.source": "⌘G",
      "terminal.clear": "⌘K",
      "terminal.toggleInput": "⌘U",
      "blocks.prev": "⌘↑",
      "blocks.next": "⌘↓",
      "tab.next": "⌃Tab",
      "tab.prev": "⌃⇧Tab",
      "tab.selectByIndex": "⌘1",
      "space.next": "⇧⌘]",
      "space.prev": "⇧⌘[",
      "space.overview": "⇧⌘S",
      "explorer.search": "⇧⌘F",
      "search.focus": "⌘F",
      "ai.toggle": "⌘I",
      "ai.askSelection": "⌘J",
      "agent.focusAttention": "⇧⌘A",
      "sidebar.toggle": "⌘B ⇧⌘B",
      "explorer.focus": "⇧⌘E",
      "view.zoomIn": "⌘= ⇧⌘+",
      "view.zoomOut": "⌘- ⇧⌘_",
      "view.zoomReset": "⌘0",
      "view.zenMode": "⇧⌘Z",
      "editor.undo": "⌘Z",
      "editor.redo": "⌘Y",
    });
  });
});

describe("the editor's keys", () => {
  // The keymap the editor installs, written per platform as the editor resolves it.
  const resolved = (mac: boolean) => {
    const names = new Set<string>();
    for (const b of editorKeymap) {
      const k = (mac ? b.mac : b.linux) ?? b.key;
      if (!k) continue;
      names.add(k);
      if (b.shift) names.add(`Shift-${k}`);
    }
    return [...names].filter((k) => /Mod|Ctrl|Alt|Cmd|Meta/.test(k)).sort();
  };
  // The page's own keys on top of the editor's (save, go to type definition).
  const own = (names: readonly string[]) => names.filter((k) => k !== "Mod-s" && k !== "Mod-F12").sort();

  it.each([false, true])("are the keymap the editor installs (macOS: %s)", (mac) => {
    expect(own(mac ? EDITOR_KEY_NAMES.mac : EDITOR_KEY_NAMES.pc)).toEqual(resolved(mac));
  });

  it.each<[string, KeyLike, boolean, boolean]>([
    ["Ctrl+Z", press("z", "KeyZ", "c"), false, true],
    ["Ctrl+Shift+Z", press("Z", "KeyZ", "cs"), false, true],
    ["Ctrl+F", press("f", "KeyF", "c"), false, true],
    ["Ctrl+Shift+[ folds", press("{", "BracketLeft", "cs"), false, true],
    ["Alt+Shift+A (block comment)", press("A", "KeyA", "as"), false, true],
    ["Ctrl+Shift+F is not the editor's", press("F", "KeyF", "cs"), false, false],
    ["⌘⇧Z on macOS", press("z", "KeyZ", "ms"), true, true],
  ])("%s", (_what, ev, mac, owned) => {
    expect(isEditorKey(ev, mac)).toBe(owned);
  });
});
