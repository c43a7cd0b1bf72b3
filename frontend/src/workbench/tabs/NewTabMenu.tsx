// The "New tab" button of the tab bar and its menu. An entry shows only while its action is
// registered, and its binding is the one that works (the user's first).
import { Add01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { actionRegistry, useActionsVersion, useShortcutLabel } from "../../actions";
import { Button, Kbd, SimpleTooltip } from "../../ui";
import { type ShellTextKey, useShellText } from "../frame/texts";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../ui/menu";

interface Entry {
  label: ShellTextKey;
  hint: ShellTextKey;
  /** The action the entry runs; its binding is shown. */
  action: string;
}

const ENTRIES: Entry[] = [
  { label: "frame.tabs.terminal", hint: "frame.tabs.terminalHint", action: "tab.new" },
  { label: "frame.tabs.blocks", hint: "frame.tabs.blocksHint", action: "tab.newBlock" },
  { label: "frame.tabs.privacy", hint: "frame.tabs.privacyHint", action: "tab.newPrivate" },
  { label: "frame.tabs.editor", hint: "frame.tabs.editorHint", action: "tab.newEditor" },
  { label: "frame.tabs.preview", hint: "frame.tabs.previewHint", action: "tab.newPreview" },
  { label: "frame.tabs.gitGraph", hint: "frame.tabs.gitGraphHint", action: "git.graph" },
];

function EntryItem({ entry }: { entry: Entry }) {
  const binding = useShortcutLabel(entry.action, "joined");
  const text = useShellText();
  return (
    <DropdownMenuItem onSelect={() => actionRegistry.get(entry.action)?.run()} data-action={entry.action}>
      <div className="flex min-w-0 flex-1 flex-col">
        <span>{text(entry.label)}</span>
        <span className="truncate text-xs text-muted-foreground">{text(entry.hint)}</span>
      </div>
      {binding && <Kbd className="ml-2">{binding}</Kbd>}
    </DropdownMenuItem>
  );
}

export function NewTabMenu({ compact }: { compact?: boolean }) {
  useActionsVersion();
  const entries = ENTRIES.filter((e) => actionRegistry.has(e.action));
  const text = useShellText();
  return (
    <DropdownMenu modal={false}>
      <SimpleTooltip content={text("frame.tabs.newTab")}>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size={compact ? "icon-xs" : "icon-sm"} aria-label={text("frame.tabs.newTab")} data-no-drag>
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
