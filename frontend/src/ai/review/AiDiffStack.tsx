// The active AI diff tab: what the agent wants to write, against the file as it is, with the answer
// to its approval in the header.
import { unifiedMergeView } from "@codemirror/merge";
import { defaultHighlightStyle, foldGutter, syntaxHighlighting } from "@codemirror/language";
import { searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useMemo, useRef } from "react";
import { editorBaseExtensions } from "../../editor/base-extensions";
import { getCachedLanguage, loadLanguage } from "../../editor/languages";
import { useEditorThemeExt } from "../../editor/use-editor-theme";
import { useT } from "../../i18n";
import type { AiDiffTab, WorkbenchTab } from "../../panes/types";
import { Badge, Button, SimpleTooltip } from "../../ui";
import { diffCounts } from "./diff-counts";

export interface AiDiffStackProps {
  tabs: readonly WorkbenchTab[];
  activeId: number;
  onAccept: (approvalId: string) => void;
  onReject: (approvalId: string) => void;
}

const look = EditorView.theme({
  "&": { height: "100%" },
  ".cm-changedText": { background: "#88ff881a" },
});

function mergeExtensions(original: string): Extension {
  return unifiedMergeView({
    original,
    mergeControls: false,
    highlightChanges: true,
    gutter: true,
    syntaxHighlightDeletions: true,
    collapseUnchanged: { margin: 3, minSize: 6 },
  });
}

function DiffBody({ tab }: { tab: AiDiffTab }) {
  const host = useRef<HTMLDivElement | null>(null);
  const view = useRef<EditorView | null>(null);
  const slots = useMemo(() => ({ theme: new Compartment(), language: new Compartment() }), []);
  const theme = useEditorThemeExt();
  const themeRef = useRef(theme);
  themeRef.current = theme;

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const cached = getCachedLanguage(tab.path);
    const v = new EditorView({
      parent,
      state: EditorState.create({
        doc: tab.proposedContent,
        extensions: [
          EditorState.readOnly.of(true),
          EditorView.editable.of(false),
          lineNumbers(),
          foldGutter(),
          keymap.of(searchKeymap),
          syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
          ...editorBaseExtensions,
          slots.theme.of(themeRef.current),
          slots.language.of(cached?.ext ?? []),
          look,
          mergeExtensions(tab.originalContent),
        ],
      }),
    });
    view.current = v;
    let live = true;
    if (!cached) {
      void loadLanguage(tab.path).then((lang) => {
        if (live && lang) v.dispatch({ effects: slots.language.reconfigure(lang.ext) });
      });
    }
    return () => {
      live = false;
      view.current = null;
      v.destroy();
    };
  }, [tab.path, tab.originalContent, tab.proposedContent, slots]);

  useEffect(() => {
    view.current?.dispatch({ effects: slots.theme.reconfigure(theme) });
  }, [theme, slots]);

  return <div ref={host} data-testid="ai-diff-view" className="min-h-0 flex-1 overflow-hidden" />;
}

const STATUS_LOOK: Record<AiDiffTab["status"], "secondary" | "default" | "destructive"> = {
  pending: "secondary",
  approved: "default",
  rejected: "destructive",
};

export function AiDiffStack({ tabs, activeId, onAccept, onReject }: AiDiffStackProps) {
  const t = useT();
  const tab = tabs.find((x): x is AiDiffTab => x.id === activeId && x.kind === "ai-diff") ?? null;
  const counts = useMemo(() => (tab ? diffCounts(tab.originalContent, tab.proposedContent) : null), [tab?.originalContent, tab?.proposedContent]);
  if (!tab || !counts) return null;
  const name = tab.path.slice(Math.max(tab.path.lastIndexOf("/"), tab.path.lastIndexOf("\\")) + 1);
  return (
    <div data-testid="ai-diff" data-status={tab.status} className="flex h-full min-h-0 flex-col">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-3 text-xs">
        <Badge variant={STATUS_LOOK[tab.status]} data-testid="ai-diff-status">
          {t(`editor.aiDiff.status.${tab.status}`)}
        </Badge>
        {tab.isNewFile && (
          <Badge variant="outline" data-testid="ai-diff-new">
            {t("editor.aiDiff.newFile")}
          </Badge>
        )}
        <SimpleTooltip content={tab.path}>
          <span className="min-w-0 truncate font-medium">{name}</span>
        </SimpleTooltip>
        <span data-testid="ai-diff-counts" className="shrink-0 font-mono text-[11px]">
          <span className="text-green-600 dark:text-green-400">+{counts.added}</span>{" "}
          <span className="text-red-600 dark:text-red-400">{"\u2212"}{counts.removed}</span>
        </span>
        <span className="flex-1" />
        {tab.status === "pending" && (
          <>
            <Button size="xs" variant="outline" data-testid="ai-diff-reject" onClick={() => onReject(tab.approvalId)}>
              {t("editor.aiDiff.reject")}
            </Button>
            <Button size="xs" data-testid="ai-diff-accept" onClick={() => onAccept(tab.approvalId)}>
              {t("editor.aiDiff.accept")}
            </Button>
          </>
        )}
      </div>
      <DiffBody key={tab.id} tab={tab} />
    </div>
  );
}
