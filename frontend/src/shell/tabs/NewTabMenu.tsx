// The "New tab" button of the tab bar and its menu.
import { Add01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { formatShortcut, modKeyLabel, shiftKeyLabel } from "../../lib/platform";
import { Button, Kbd, SimpleTooltip } from "../../ui";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./menu";

export interface NewTabActions {
  onTerminal: () => void;
  onBlocks: () => void;
  onPrivate: () => void;
  onEditor: () => void;
  onPreview: () => void;
  onGitGraph: () => void;
}

interface Entry {
  label: string;
  hint: string;
  keys: string[] | null;
  run: keyof NewTabActions;
}

const ENTRIES: Entry[] = [
  { label: "Terminal", hint: "Run commands the classic way", keys: [modKeyLabel, "T"], run: "onTerminal" },
  { label: "Blocks", hint: "Each command and its result, grouped", keys: [modKeyLabel, shiftKeyLabel, "T"], run: "onBlocks" },
  { label: "Privacy", hint: "Nothing saved, hidden from AI", keys: [modKeyLabel, "R"], run: "onPrivate" },
  { label: "Editor", hint: "Write and edit files", keys: [modKeyLabel, "E"], run: "onEditor" },
  { label: "Preview", hint: "View your app or a website", keys: [modKeyLabel, shiftKeyLabel, "O"], run: "onPreview" },
  { label: "Git Graph", hint: "See your project's save history", keys: null, run: "onGitGraph" },
];

export function NewTabMenu({ actions, compact }: { actions: NewTabActions; compact?: boolean }) {
  return (
    <DropdownMenu modal={false}>
      <SimpleTooltip content="New tab">
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size={compact ? "icon-xs" : "icon-sm"} aria-label="New tab" data-no-drag>
            <HugeiconsIcon icon={Add01Icon} strokeWidth={1.8} />
          </Button>
        </DropdownMenuTrigger>
      </SimpleTooltip>
      <DropdownMenuContent align="start" className="w-72" onCloseAutoFocus={(e) => e.preventDefault()}>
        {ENTRIES.map((entry) => (
          <DropdownMenuItem key={entry.label} onSelect={() => actions[entry.run]()}>
            <div className="flex min-w-0 flex-1 flex-col">
              <span>{entry.label}</span>
              <span className="truncate text-xs text-muted-foreground">{entry.hint}</span>
            </div>
            {entry.keys && <Kbd className="ml-2">{formatShortcut(...entry.keys)}</Kbd>}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
