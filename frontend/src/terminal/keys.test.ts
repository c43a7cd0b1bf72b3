import { describe, expect, it } from "vitest";
import { decideKey, isStatusStringReply, type KeyEventLike, opensLink } from "./keys";
import { eachAnswer } from "../lib/testing/cases";

function key(k: string, mods: Partial<KeyEventLike> = {}): KeyEventLike {
  return { type: "keydown", key: k, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, ...mods };
}

describe("terminal keys", () => {
  it.each<[string, KeyEventLike, boolean, ReturnType<typeof decideKey>]>([
    ["Shift+Enter sends ESC CR", key("Enter", { shiftKey: true }), false, { kind: "send", data: "\x1b\r" }],
    ["Ctrl+Shift+Enter is the emulator's", key("Enter", { shiftKey: true, ctrlKey: true }), false, { kind: "default" }],
    ["Alt+Left is the emulator's (ESC [1;3D, as xterm)", key("ArrowLeft", { altKey: true }), false, { kind: "default" }],
    ["Alt+Left on a Mac sends ESC b", key("ArrowLeft", { altKey: true }), true, { kind: "send", data: "\x1bb" }],
    ["Alt+Right on a Mac sends ESC f", key("ArrowRight", { altKey: true }), true, { kind: "send", data: "\x1bf" }],
    ["Cmd+Left on a Mac goes to the line start", key("ArrowLeft", { metaKey: true }), true, { kind: "send", data: "\x01" }],
    ["Cmd+Right on a Mac goes to the line end", key("ArrowRight", { metaKey: true }), true, { kind: "send", data: "\x05" }],
    ["Meta+Left elsewhere is the emulator's", key("ArrowLeft", { metaKey: true }), false, { kind: "default" }],
    ["Ctrl+Backspace is the emulator's (^H, as xterm)", key("Backspace", { ctrlKey: true }), false, { kind: "default" }],
    ["Ctrl+2 sends NUL, as xterm", key("2", { ctrlKey: true, code: "Digit2" }), false, { kind: "send", data: "\x00" }],
    ["Ctrl+6 is the emulator's (RS)", key("6", { ctrlKey: true, code: "Digit6" }), false, { kind: "default" }],
    ["Cmd+Backspace on a Mac deletes the line", key("Backspace", { metaKey: true }), true, { kind: "send", data: "\x15" }],
    ["Alt+Backspace on a Mac deletes a word", key("Backspace", { altKey: true }), true, { kind: "send", data: "\x17" }],
    ["Ctrl+Backspace on a Mac is the emulator's", key("Backspace", { ctrlKey: true }), true, { kind: "default" }],
    ["Ctrl+Shift+C copies", key("C", { ctrlKey: true, shiftKey: true }), false, { kind: "copy" }],
    ["Ctrl+Shift+V pastes (by key code too)", key("ÿ", { ctrlKey: true, shiftKey: true, code: "KeyV" }), false, { kind: "paste" }],
    ["Shift+Insert pastes", key("Insert", { shiftKey: true }), false, { kind: "paste" }],
    ["Ctrl+Insert is the emulator's", key("Insert", { ctrlKey: true }), false, { kind: "default" }],
    ["Ctrl+Shift+C on a Mac is the emulator's", key("C", { ctrlKey: true, shiftKey: true }), true, { kind: "default" }],
    ["Ctrl+/ sends the unit separator", key("/", { ctrlKey: true, code: "Slash" }), false, { kind: "send", data: "\x1f" }],
    ["Ctrl+- at the / place of a German keyboard is the emulator's", key("-", { ctrlKey: true, code: "Slash" }), false, { kind: "default" }],
    ["Ctrl+C is the emulator's (interrupt)", key("c", { ctrlKey: true }), false, { kind: "default" }],
    ["composition is left to the input method", key("Process", { keyCode: 229 }), false, { kind: "composition" }],
    ["a plain letter is the emulator's", key("a"), false, { kind: "default" }],
  ])("%s", (_name, ev, mac, expected) => {
    expect(decideKey(ev, mac)).toEqual(expected);
  });

  eachAnswer("status-string reply %j dropped: %s", isStatusStringReply, [
    ["\x1bP1$r0m\x1b\\", true],
    ["\x1bP0$r\x1b\\", true],
    ["\x1bP1$r2 q\x1b\\", true],
    ["\x1b[?1;2c", false],
    ["\x1bP2$r0m\x1b\\", false],
    ["\x1bP1$r0m\x1b\\x", false],
  ]);
});

describe("clicks on an address in the output", () => {
  const click = (mods: string) => ({ ctrlKey: mods.includes("c"), metaKey: mods.includes("m"), altKey: mods.includes("a") });
  it.each<[string, string, boolean, boolean]>([
    ["a plain click selects", "", false, false],
    ["Ctrl+click opens", "c", false, true],
    ["Ctrl+Alt+click (a column selection) does not", "ca", false, false],
    ["⌘-click opens on macOS", "m", true, true],
    ["Ctrl+click on macOS does not", "c", true, false],
  ])("%s", (_what, mods, mac, opens) => {
    expect(opensLink(click(mods), mac)).toBe(opens);
  });
});
