// Copy and paste in a slot: the clipboard, the primary selection and the middle button.
import { type ClipboardSelection, readClipboardText, writeClipboardText } from "../../lib/clipboard";
import { withoutPasteMarkers } from "../paste";
import type { Slot, SlotHold } from "./slot";

export function clipboardWrite(text: string, selection: ClipboardSelection = "clipboard"): void {
  void writeClipboardText(text, selection);
}

/** Pastes the selection's text into the slot's emulator while it still shows `lease`'s leaf. */
export function pasteSelection(slot: Slot, lease: SlotHold, selection: ClipboardSelection): void {
  void readClipboardText(selection).then((text) => {
    if (text !== "" && slot.current === lease) slot.term.paste(withoutPasteMarkers(text));
  });
}

// Selecting text makes it the primary selection, as in every X terminal (after a short pause, so
// that a drag does not write it at every cell).
const PRIMARY_WRITE_DELAY_MS = 80;

export function watchSelection(slot: Slot): void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  slot.term.onSelectionChange(() => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (slot.current === null || !slot.term.hasSelection()) return;
      const text = slot.term.getSelection();
      if (text !== "") clipboardWrite(text, "primary");
    }, PRIMARY_WRITE_DELAY_MS);
  });
}

// The middle button pastes the primary selection (the web view would paste the clipboard, or
// nothing). A program that asked for mouse reports gets the button instead, unless Shift is held.
export function watchMiddleButton(slot: Slot): void {
  const onButton = (ev: MouseEvent) => {
    if (ev.button !== 1) return;
    const lease = slot.current;
    if (lease === null) return;
    // The web view's own middle-button paste happens on release: never let it.
    ev.preventDefault();
    if (slot.term.modes.mouseTrackingMode !== "none" && !ev.shiftKey) return;
    if (ev.type !== "mouseup") return;
    slot.term.focus();
    pasteSelection(slot, lease, "primary");
  };
  slot.host.addEventListener("mousedown", onButton, true);
  slot.host.addEventListener("mouseup", onButton, true);
  slot.host.addEventListener("auxclick", (ev) => {
    if (ev.button === 1) ev.preventDefault();
  });
}
