// Where a slot's keystrokes and the emulator's own replies go: the leaf it shows or holds output of.
import { isMac } from "../../lib/platform";
import { decideKey } from "../keys";
import type { Slot, SlotTenant } from "./slot";
import { clipboardWrite, pasteSelection } from "./slot-clipboard";

// Keystrokes and the emulator's own replies go to the leaf whose output it holds, as long as that
// leaf still shows or keeps this slot; while a slot changes hands nothing is sent.
export function answerTarget(slot: Slot): SlotTenant | null {
  const lease = slot.content;
  if (lease === null || (lease !== slot.current && lease !== slot.retained)) return null;
  return lease.tenant;
}

export function handleKey(slot: Slot, ev: KeyboardEvent): boolean {
  const decision = decideKey(ev, isMac);
  if (decision.kind === "composition") return false;
  const lease = slot.current;
  if (lease === null) return false;
  const leaf = lease.tenant;
  switch (decision.kind) {
    case "default":
      return true;
    case "ignore":
      return false;
    case "send":
      ev.preventDefault();
      if (ev.type === "keydown") leaf.writeToPty(decision.data);
      return false;
    case "copy":
      ev.preventDefault();
      if (ev.type === "keydown" && slot.term.hasSelection()) {
        const text = slot.term.getSelection();
        if (text !== "") clipboardWrite(text);
      }
      return false;
    case "paste":
      ev.preventDefault();
      if (ev.type === "keydown") pasteSelection(slot, lease, "clipboard");
      return false;
  }
}
