import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { heldKeys, heldKeysTarget, holdKeysFor, installTypeahead, keyboardMovesTo, resetTypeahead } from "./typeahead";

interface Seen {
  type: string;
  key: string;
  keyCode: number;
  charCode: number;
  ctrl: boolean;
}

/** A terminal pane as the page has it: the leaf's element holding the emulator's text area. */
/** A terminal's key field, with the keys it saw. */
function pane(leaf: number): { area: HTMLTextAreaElement; seen: Seen[] } {
  const seen: Seen[] = [];
  const host = document.createElement("div");
  host.setAttribute("data-tavro-terminal", String(leaf));
  const area = document.createElement("textarea");
  host.append(area);
  document.body.append(host);
  for (const type of ["keydown", "keypress"]) {
    area.addEventListener(type, (e) => {
      const ev = e as KeyboardEvent;
      seen.push({ type, key: ev.key, keyCode: ev.keyCode, charCode: ev.charCode, ctrl: ev.ctrlKey });
      // The emulator answers most keys on keydown and leaves capitals to keypress.
      if (type === "keydown" && !/^[A-Z]$/.test(ev.key)) ev.preventDefault();
    });
  }
  return { area, seen };
}

function type(key: string, init: KeyboardEventInit & { keyCode?: number } = {}, target: EventTarget = document.body): KeyboardEvent {
  const ev = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  if (init.keyCode !== undefined) Object.defineProperty(ev, "keyCode", { value: init.keyCode });
  target.dispatchEvent(ev);
  return ev;
}

const flush = () => new Promise<void>((resolve) => queueMicrotask(resolve));

/** Focuses a pane's text area and answers the keys it has seen once the held ones had their turn. */
async function keysOnFocus(p: { area: HTMLTextAreaElement; seen: Seen[] }): Promise<string[]> {
  p.area.focus();
  await flush();
  return p.seen.map((s) => s.key);
}

beforeEach(() => {
  installTypeahead();
  resetTypeahead();
  document.body.innerHTML = "";
  (document.activeElement as HTMLElement | null)?.blur?.();
});
afterEach(() => resetTypeahead());

describe("typeahead", () => {
  it("holds keys typed before any terminal and plays them, in order, into the first one to take focus", async () => {
    holdKeysFor(null);
    const typed = [type("l", { keyCode: 76 }), type("S", { shiftKey: true, keyCode: 83 }), type("Enter", { keyCode: 13 }), type("c", { ctrlKey: true, keyCode: 67 })];
    expect(typed.every((e) => e.defaultPrevented)).toBe(true);
    expect(heldKeys()).toEqual(["l", "S", "Enter", "c"]);

    const { area, seen } = pane(7);
    area.focus();
    await flush();
    expect(seen).toEqual([
      { type: "keydown", key: "l", keyCode: 76, charCode: 0, ctrl: false },
      { type: "keydown", key: "S", keyCode: 83, charCode: 0, ctrl: false },
      // A capital comes as a keypress too, with its character code, as the browser sends it.
      { type: "keypress", key: "S", keyCode: 83, charCode: 83, ctrl: false },
      { type: "keydown", key: "Enter", keyCode: 13, charCode: 0, ctrl: false },
      { type: "keydown", key: "c", keyCode: 67, charCode: 0, ctrl: true },
    ]);
    expect(heldKeys()).toEqual([]);
    expect(heldKeysTarget()).toBeNull();
    // From now on keys go to the terminal itself; nothing is held.
    type("x");
    expect(heldKeys()).toEqual([]);
  });

  it("types held characters into a block terminal's input bar as text, and its keys as keys", async () => {
    holdKeysFor("4");
    type("e", { keyCode: 69 });
    type("c", { keyCode: 67 });
    type("Enter", { keyCode: 13 });
    const host = document.createElement("div");
    host.setAttribute("data-tavro-terminal", "4");
    const bar = document.createElement("div");
    bar.setAttribute("contenteditable", "true");
    bar.tabIndex = 0;
    host.append(bar);
    document.body.append(host);
    const keys: string[] = [];
    bar.addEventListener("keydown", (e) => keys.push((e as KeyboardEvent).key));
    bar.addEventListener("keypress", (e) => keys.push(`press ${(e as KeyboardEvent).key}`));
    const inserted: string[] = [];
    const execCommand = (command: string, _ui?: boolean, value?: string) => {
      inserted.push(`${command} ${value ?? ""}`);
      return true;
    };
    Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
    try {
      bar.focus();
      await flush();
    } finally {
      Reflect.deleteProperty(document, "execCommand");
    }
    // A made-up keypress puts no text into an editable element: the characters go in as text.
    expect(inserted).toEqual(["insertText e", "insertText c"]);
    expect(keys).toEqual(["e", "c", "Enter"]);
  });

  it("keeps keys for the pane that is about to have the keyboard, not for another one", async () => {
    const old = pane(1);
    const fresh = pane(2);
    old.area.focus();
    keyboardMovesTo("2");
    expect(document.activeElement).toBe(document.body);
    type("p", { keyCode: 80 });
    type("w", { keyCode: 87 });
    type("d", { keyCode: 68 });

    expect(await keysOnFocus(old)).toEqual([]);
    expect(heldKeys()).toEqual(["p", "w", "d"]);

    expect(await keysOnFocus(fresh)).toEqual(["p", "w", "d"]);
  });

  it.each([
    ["a key a shortcut took", () => withShortcut(() => type("t", { ctrlKey: true }))],
    ["a bare modifier", () => type("Shift")],
    ["a key typed into a field", () => type("q", {}, field())],
    ["a key during an input-method composition", () => type("k", { isComposing: true })],
  ])("never holds %s", (_name, press) => {
    holdKeysFor(null);
    press();
    expect(heldKeys()).toEqual([]);
  });

  it.each([
    ["a click outside the terminals", () => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }))],
    ["another view taking the keyboard", () => button().focus()],
  ])("drops the held keys on %s", async (_name, reaim) => {
    holdKeysFor(null);
    type("a");
    reaim();
    expect(heldKeys()).toEqual([]);
    expect(heldKeysTarget()).toBeNull();
    expect(await keysOnFocus(pane(3))).toEqual([]);
  });

  it("drops keys held for a pane once the keyboard is sent to another before it took them", async () => {
    const first = pane(5);
    const second = pane(6);
    keyboardMovesTo("5");
    type("l", { keyCode: 76 });
    keyboardMovesTo("6");
    type("x", { keyCode: 88 });
    expect(await keysOnFocus(second)).toEqual(["x"]);
    expect(await keysOnFocus(first)).toEqual([]);
    expect(heldKeys()).toEqual([]);
  });

  it("gives the held keys to the terminal a click lands in, whichever pane they were held for", async () => {
    const aimed = pane(8);
    const clicked = pane(9);
    keyboardMovesTo("8");
    type("q", { keyCode: 81 });
    clicked.area.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(await keysOnFocus(clicked)).toEqual(["q"]);
    expect(await keysOnFocus(aimed)).toEqual([]);
  });

  it("at start plays the held keys into whatever view takes the keyboard first: a restored editor's field too", async () => {
    holdKeysFor(null);
    type("g", { keyCode: 71 });
    type("o", { keyCode: 79 });
    const input = field();
    input.focus();
    await flush();
    expect(input.value).toBe("go");
    expect(heldKeys()).toEqual([]);
    expect(heldKeysTarget()).toBeNull();
  });

  it("keeps the held keys when the click lands in a terminal", async () => {
    holdKeysFor(null);
    type("a", { keyCode: 65 });
    const clicked = pane(4);
    clicked.area.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(await keysOnFocus(clicked)).toEqual(["a"]);
  });
});

function button(): HTMLButtonElement {
  const b = document.createElement("button");
  document.body.append(b);
  return b;
}

function field(): HTMLInputElement {
  const input = document.createElement("input");
  document.body.append(input);
  return input;
}

/** Runs `fn` while a window listener takes every key first, as the shortcut dispatcher does. */
function withShortcut(fn: () => void): void {
  const take = (e: Event) => e.preventDefault();
  window.addEventListener("keydown", take, true);
  try {
    fn();
  } finally {
    window.removeEventListener("keydown", take, true);
  }
}
