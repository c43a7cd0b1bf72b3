// The command editor that stands in for the shell's prompt in a block-mode terminal.
import type { LeafId } from "../leaf-id";
import type { BlockMode } from "../leaf-sessions";

export interface ShellInputProps {
  leafId: LeafId;
  mode: BlockMode;
  focused: boolean;
  themeKey: string;
  submit: (text: string) => void;
  interrupt: () => void;
  cwd: () => string | null;
}

export default function ShellInput(_props: ShellInputProps): null {
  return null;
}
