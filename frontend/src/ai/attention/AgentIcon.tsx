// The mark of an agent in the bell and on its toasts.
import { BotIcon, ChatGptIcon, ClaudeIcon, GoogleGeminiIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { AppLogo } from "../../ui";
import { cn } from "../../lib/utils";
import { agentIconKind, type AgentIconKind } from "./store";

const ICONS: Record<Exclude<AgentIconKind, "tavro">, IconSvgElement> = {
  claude: ClaudeIcon,
  gemini: GoogleGeminiIcon,
  openai: ChatGptIcon,
  generic: BotIcon,
};

export function AgentIcon({ agent, size = 14, className }: { agent: string; size?: number; className?: string }) {
  const kind = agentIconKind(agent);
  if (kind === "tavro") return <AppLogo className={cn("rounded-sm", className)} />;
  return (
    <HugeiconsIcon
      icon={ICONS[kind]}
      size={size}
      strokeWidth={1.75}
      data-agent-icon={kind}
      className={cn("shrink-0 text-muted-foreground", className)}
      aria-hidden
    />
  );
}
