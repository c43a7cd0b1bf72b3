// The keyboard actions of block-mode terminals. They act on the visible, focused block-mode pane
// and leave the key to the view everywhere else.
import type { Action } from "../../actions";
import { activeBlockLeaf, navigateBlocks, TOGGLE_INPUT_EVENT } from "./block-layer";

const notInBlocks = () => activeBlockLeaf() === null;

export function blockActions(): Action[] {
  return [
    { id: "blocks.prev", run: () => navigateBlocks(-1), passKey: notInBlocks },
    { id: "blocks.next", run: () => navigateBlocks(1), passKey: notInBlocks },
    {
      id: "terminal.toggleInput",
      run: () => window.dispatchEvent(new Event(TOGGLE_INPUT_EVENT)),
      passKey: notInBlocks,
    },
  ];
}
