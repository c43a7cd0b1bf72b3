import {
  BlocksIcon,
  Clock01Icon,
  CodeIcon,
  ComputerTerminal01Icon,
  File01Icon,
  GitCompareIcon,
  Globe02Icon,
  SquareLock02Icon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import type { WorkbenchTab } from "../../panes/types";

const FILE_EXT_ICON: Record<string, IconSvgElement> = {
  ts: CodeIcon,
  tsx: CodeIcon,
  js: CodeIcon,
  jsx: CodeIcon,
  mjs: CodeIcon,
  py: CodeIcon,
  rs: CodeIcon,
  go: CodeIcon,
  c: CodeIcon,
  cc: CodeIcon,
  cpp: CodeIcon,
  h: CodeIcon,
  hpp: CodeIcon,
  java: CodeIcon,
  sh: CodeIcon,
};

export function tabIcon(tab: WorkbenchTab): IconSvgElement {
  switch (tab.kind) {
    case "terminal":
      if (tab.private) return SquareLock02Icon;
      return tab.blocks ? BlocksIcon : ComputerTerminal01Icon;
    case "preview":
      return Globe02Icon;
    case "ai-diff":
    case "git-diff":
    case "git-commit-file":
      return GitCompareIcon;
    case "git-history":
      return Clock01Icon;
    default: {
      const ext = tab.title.slice(tab.title.lastIndexOf(".") + 1).toLowerCase();
      return FILE_EXT_ICON[ext] ?? File01Icon;
    }
  }
}

export function TabIcon({ tab, size = 14, className }: { tab: WorkbenchTab; size?: number; className?: string }) {
  return <HugeiconsIcon icon={tabIcon(tab)} size={size} strokeWidth={1.8} className={className} aria-hidden />;
}
