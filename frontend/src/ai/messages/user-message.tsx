// The user's message: a command chip, one chip per attached context block, and the typed text.
import { AiBrain01Icon, ComputerTerminal01Icon, Search01Icon, SourceCodeIcon, WorkflowSquare01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import type { UIMessage } from "ai";
import { memo } from "react";
import { FileTypeIcon } from "../../explorer/file-icons";
import { CopyButton } from "./copy-button";
import { type ContextChip, parseUserText } from "./user-text";

const COMMANDS: Record<string, { icon: IconSvgElement; invocation: string; label: string }> = {
  init: { icon: SourceCodeIcon, invocation: "/init", label: "Initialize workspace" },
  plan: { icon: AiBrain01Icon, invocation: "/plan", label: "Plan mode" },
  "claude-code": { icon: WorkflowSquare01Icon, invocation: "/claude-code", label: "Delegate to Claude Code" },
};

const chipClass = "inline-flex max-w-full items-center gap-1 rounded-md border border-border bg-background/60 px-1.5 py-0.5 text-[11px]";

function Chip({ chip }: { chip: ContextChip }) {
  return (
    <span data-chip={chip.kind} className={chipClass}>
      {chip.kind === "file" ? (
        <FileTypeIcon name={chip.label.split(" · ")[0] ?? chip.label} size={12} />
      ) : (
        <HugeiconsIcon icon={chip.kind === "selection" ? ComputerTerminal01Icon : Search01Icon} size={12} />
      )}
      <span className="truncate">{chip.label}</span>
    </span>
  );
}

export const UserMessage = memo(function UserMessage({ message }: { message: UIMessage }) {
  const raw = message.parts
    .filter((p) => p.type === "text")
    .map((p) => p.text)
    .join("\n");
  const { command, chips, body } = parseUserText(raw);
  const known = command ? COMMANDS[command.name] : undefined;
  return (
    <div data-testid="ai-message" data-role="user" className="group/message flex flex-col items-end gap-1">
      <div className="flex max-w-[85%] flex-col gap-1.5 rounded-lg bg-muted px-3 py-2 text-sm">
        {(command || chips.length > 0) && (
          <div className="flex flex-wrap gap-1">
            {command && (
              <span data-chip="command" className={chipClass}>
                {known ? (
                  <>
                    <HugeiconsIcon icon={known.icon} size={12} />
                    <span className="font-mono">{known.invocation}</span>
                    <span className="text-muted-foreground">{known.label}</span>
                  </>
                ) : (
                  <span className="font-mono">/{command.name}</span>
                )}
              </span>
            )}
            {chips.map((chip, i) => (
              <Chip key={i} chip={chip} />
            ))}
          </div>
        )}
        {body && <div className="whitespace-pre-wrap break-words">{body}</div>}
      </div>
      <CopyButton text={() => body || raw} label="Copy message" className="opacity-60 group-hover/message:opacity-100" />
    </div>
  );
});
