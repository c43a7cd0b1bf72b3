// The settings window's sections: their groups and order, the words that find them, and the tab
// words that name them from outside. Only sections this build has are listed; a section comes with
// its feature (the AI group appears with the model and agent features). Adding a section is one
// entry in SECTION_GROUPS: its id, label, icon and view.
import {
  AiBrain01Icon,
  Analytics01Icon,
  PuzzleIcon,
  CodeIcon,
  InformationCircleIcon,
  KeyboardIcon,
  PaintBoardIcon,
  Settings01Icon,
  ComputerTerminal01Icon,
  UserMultipleIcon,
  SecurityCheckIcon,
} from "@hugeicons/core-free-icons";
import type { IconSvgElement } from "@hugeicons/react";
import type { ComponentType } from "react";
import { AboutSection } from "./sections/AboutSection";
import { AgentsSection } from "./sections/AgentsSection";
import { EditorSection } from "./sections/EditorSection";
import { ExtensionsSection } from "./sections/ExtensionsSection";
import { GeneralSection } from "./sections/GeneralSection";
import { ModelsSection } from "./sections/ModelsSection";
import { ShortcutsSection } from "./sections/ShortcutsSection";
import { TerminalSection } from "./sections/TerminalSection";
import { TrustSection } from "./sections/TrustSection";
import { UsageSection } from "./sections/UsageSection";
import { selectExtensionsSub } from "./extensions-sub";
import { ThemesSection } from "./sections/ThemesSection";

export type SectionId = "general" | "terminal" | "editor" | "themes" | "shortcuts" | "models" | "agents" | "extensions" | "usage" | "trust" | "about";

export interface SectionInfo {
  id: SectionId;
  label: `settings.nav.${string}`;
  icon: IconSvgElement;
  view: ComponentType;
}

export interface SectionGroup {
  label: `settings.groups.${string}`;
  sections: readonly SectionInfo[];
}

export const SECTION_GROUPS: readonly SectionGroup[] = [
  {
    label: "settings.groups.workspace",
    sections: [
      { id: "general", label: "settings.nav.general", icon: Settings01Icon, view: GeneralSection },
      { id: "terminal", label: "settings.nav.terminal", icon: ComputerTerminal01Icon, view: TerminalSection },
      { id: "editor", label: "settings.nav.editor", icon: CodeIcon, view: EditorSection },
      { id: "themes", label: "settings.nav.themes", icon: PaintBoardIcon, view: ThemesSection },
      { id: "shortcuts", label: "settings.nav.shortcuts", icon: KeyboardIcon, view: ShortcutsSection },
      { id: "trust", label: "settings.nav.trust", icon: SecurityCheckIcon, view: TrustSection },
    ],
  },
  {
    label: "settings.groups.ai",
    sections: [
      { id: "models", label: "settings.nav.models", icon: AiBrain01Icon, view: ModelsSection },
      { id: "agents", label: "settings.nav.agents", icon: UserMultipleIcon, view: AgentsSection },
      { id: "extensions", label: "settings.nav.extensions", icon: PuzzleIcon, view: ExtensionsSection },
      { id: "usage", label: "settings.nav.usage", icon: Analytics01Icon, view: UsageSection },
    ],
  },
  {
    label: "settings.groups.system",
    sections: [{ id: "about", label: "settings.nav.about", icon: InformationCircleIcon, view: AboutSection }],
  },
];

export const SECTIONS: readonly SectionInfo[] = SECTION_GROUPS.flatMap((g) => g.sections);
const VALID = new Set<string>(SECTIONS.map((s) => s.id));

/** Words that find a section besides its label and id, English and Japanese. */
export const SECTION_KEYWORDS: Readonly<Record<SectionId, string>> = {
  general:
    "appearance dark light mode language display size zoom explorer hidden files git decorations source control plain diff layout autostart 外観 ダーク ライト 言語 表示 サイズ エクスプローラー 隠しファイル ソース管理 差分",
  terminal: "shell font cursor blocks scrollback webgl シェル フォント カーソル ブロック",
  editor: "word wrap autosave format save vim language server 折り返し 自動保存 フォーマット",
  themes: "theme wallpaper background color editor theme custom テーマ 壁紙 背景 配色 カスタム",
  shortcuts: "keyboard keys hotkey キーボード ショートカット キー",
  models: "claude model provider api key voice token saver クイック 音声 トークンセーバー モデル プロバイダー",
  agents: "persona instructions snippets tool permissions エージェント 指示 スニペット ツール 許可",
  extensions:
    "skills connectors plugins mcp server marketplace integration hooks claude code スキル コネクタ プラグイン マーケットプレイス 連携 フック",
  usage: "tokens usage analytics savings 使用量 トークン 節約 統計",
  trust: "trust trusted untrusted folder repository security 信頼 フォルダー リポジトリ セキュリティ",
  about: "version feedback release website バージョン フィードバック",
};

/**
 * The section a tab word names, or null (empty, unknown, or a section this build lacks). The
 * Extensions aliases also pick its sub-page.
 */
export function resolveSettingsTab(word: unknown, dispatch: (event: Event) => void = (e) => window.dispatchEvent(e)): SectionId | null {
  if (typeof word !== "string" || word === "") return null;
  if (word === "ai" || word === "connections") return VALID.has("models") ? "models" : null;
  if (word === "skills" || word === "connectors" || word === "addons") {
    if (!VALID.has("extensions")) return null;
    selectExtensionsSub(word === "addons" ? "plugins" : word, dispatch);
    return "extensions";
  }
  return VALID.has(word) ? (word as SectionId) : null;
}

/** Whether the navigation shows a section for the search text: every word must be found. */
export function matchesSettingsSearch(section: Pick<SectionInfo, "id">, label: string, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  const haystack = `${label} ${section.id} ${SECTION_KEYWORDS[section.id] ?? ""}`.toLowerCase();
  return q.split(/\s+/).every((word) => haystack.includes(word));
}
