// The "New tab" button of the tab bar and its menu. An entry shows only while its action is
// registered, and its binding is the one that works (the user's first).
import { Add01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { actionRegistry, useActionsVersion, useShortcutLabel } from "../../actions";
import { Button, Kbd, SimpleTooltip } from "../../ui";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./menu";

interface Entry {
  label: string;
  hint: string;
  /** The action the entry runs; its binding is shown. */
  action: string;
}

const ENTRIES: Entry[] = [
  { label: "Terminal", hint: "Run commands the classic way", action: "tab.new" },
  { label: "Blocks", hint: "Each command and its result, grouped", action: "tab.newBlock" },
  { label: "Privacy", hint: "Nothing saved, hidden from AI", action: "tab.newPrivate" },
  { label: "Editor", hint: "Write and edit files", action: "tab.newEditor" },
  { label: "Preview", hint: "View your app or a website", action: "tab.newPreview" },
  { label: "Git Graph", hint: "See your project's save history", action: "git.graph" },
];

function EntryItem({ entry }: { entry: Entry }) {
  const binding = useShortcutLabel(entry.action, "joined");
  return (
    <DropdownMenuItem onSelect={() => actionRegistry.get(entry.action)?.run()} data-action={entry.action}>
      <div className="flex min-w-0 flex-1 flex-col">
        <span>{entry.label}</span>
        <span className="truncate text-xs text-muted-foreground">{entry.hint}</span>
      </div>
      {binding && <Kbd className="ml-2">{binding}</Kbd>}
    </DropdownMenuItem>
  );
}

export function NewTabMenu({ compact }: { compact?: boolean }) {
  useActionsVersion();
  const entries = ENTRIES.filter((e) => actionRegistry.has(e.action));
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
        {entries.map((entry) => (
          <EntryItem key={entry.action} entry={entry} />
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
