// The keyboard actions of block-mode terminals. They act on the visible, focused block-mode pane
// while its shell is at the prompt, and leave the key to the view everywhere else: a program
// running in the pane (vim, htop) gets Ctrl+Up and Ctrl+Down as in any terminal.
import type { Action } from "../../actions";
import { activeBlockLeaf, navigateBlocks, TOGGLE_INPUT_EVENT } from "./block-layer";

const notAtBlockPrompt = () => activeBlockLeaf()?.block.mode !== "prompt";

export function blockActions(): Action[] {
  return [
    { id: "blocks.prev", run: () => navigateBlocks(-1), passKey: notAtBlockPrompt },
    { id: "blocks.next", run: () => navigateBlocks(1), passKey: notAtBlockPrompt },
    {
      id: "terminal.toggleInput",
      run: () => window.dispatchEvent(new Event(TOGGLE_INPUT_EVENT)),
      passKey: notAtBlockPrompt,
    },
  ];
}
