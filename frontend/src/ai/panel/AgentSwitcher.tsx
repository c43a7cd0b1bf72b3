// The header's choice of persona: who the agent is for the next message.
import {
  CodeIcon,
  DrawingCompassIcon,
  PaintBrush01Icon,
  SearchList01Icon,
  Shield01Icon,
  SparklesIcon,
  Tick02Icon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import * as DropdownMenu from "radix-ui/dropdown-menu";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Button } from "../../ui";
import { Menu, MenuContent, MenuSeparator, MenuTrigger } from "../../ui/frame-menu";

export interface PersonaRow {
  id: string;
  name: string;
  description: string;
  icon: string;
  builtIn: boolean;
}

const ICONS: Readonly<Record<string, IconSvgElement>> = {
  coder: CodeIcon,
  architect: DrawingCompassIcon,
  reviewer: SearchList01Icon,
  security: Shield01Icon,
  designer: PaintBrush01Icon,
};

export const personaIcon = (key: string): IconSvgElement => (Object.hasOwn(ICONS, key) ? ICONS[key]! : SparklesIcon);

export interface AgentSwitcherProps {
  agents: readonly PersonaRow[];
  activeId: string;
  onSelect: (id: string) => void;
  /** Opens the agents page of the settings; the entry is left out while there is none. */
  onManage?: () => void;
}

export function AgentSwitcher({ agents, activeId, onSelect, onManage }: AgentSwitcherProps) {
  const t = useT();
  const active = agents.find((a) => a.id === activeId) ?? agents[0];
  if (!active) return null;
  const describe = (a: PersonaRow) => (a.builtIn ? t(`ai.builtinAgents.${a.id.replace(/^builtin:/, "")}`) : a.description);
  const builtIns = agents.filter((a) => a.builtIn);
  const custom = agents.filter((a) => !a.builtIn);
  const item = (a: PersonaRow) => (
    <DropdownMenu.Item
      key={a.id}
      data-testid="ai-agent-row"
      onSelect={() => onSelect(a.id)}
      className="flex cursor-default items-start gap-2 rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent data-highlighted:text-accent-foreground"
    >
      <HugeiconsIcon icon={personaIcon(a.icon)} className="mt-0.5 size-3.5 shrink-0" />
      <span className="min-w-0 flex-1">
        <span className="block font-medium">{a.name}</span>
        <span className="block text-muted-foreground">{describe(a)}</span>
      </span>
      <HugeiconsIcon icon={Tick02Icon} className={cn("mt-0.5 size-3.5 shrink-0", a.id !== active.id && "invisible")} />
    </DropdownMenu.Item>
  );
  const label = "px-2 pt-1.5 pb-0.5 text-[0.6875rem] font-medium text-muted-foreground";
  return (
    <Menu>
      <MenuTrigger asChild>
        <Button variant="ghost" size="sm" className="min-w-0 gap-1.5 px-2" title={t("ai.agentSwitcher.title", { name: active.name })}>
          <HugeiconsIcon icon={personaIcon(active.icon)} />
          <span className="truncate">{active.name}</span>
        </Button>
      </MenuTrigger>
      <MenuContent align="start" className="max-h-96 w-72">
        <DropdownMenu.Label className={label}>{t("ai.agentSwitcher.builtIn")}</DropdownMenu.Label>
        {builtIns.map(item)}
        {custom.length > 0 && (
          <>
            <MenuSeparator />
            <DropdownMenu.Label className={label}>{t("ai.agentSwitcher.custom")}</DropdownMenu.Label>
            {custom.map(item)}
          </>
        )}
        {onManage && (
          <>
            <MenuSeparator />
            <DropdownMenu.Item
              onSelect={onManage}
              className="cursor-default rounded-md px-2 py-1.5 outline-none select-none data-highlighted:bg-accent"
            >
              {t("ai.agentSwitcher.manage")}
            </DropdownMenu.Item>
          </>
        )}
      </MenuContent>
    </Menu>
  );
}
