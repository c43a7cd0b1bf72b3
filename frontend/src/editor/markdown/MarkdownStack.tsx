// Markdown tabs in their rendered view: every tab that is not cold keeps its pane mounted.
import { Marked } from "marked";
import { type ComponentType, type ReactNode, type RefObject, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { languageOfClass } from "../languages";
import { assetFolderUrl } from "../asset";
import { sanitizeHtml } from "../sanitize";
import { MarkdownViewToggle } from "./MarkdownViewToggle";
import { KeptLayer } from "../../ui";

export interface MarkdownTabLike {
  id: number;
  kind: string;
  path?: string;
  cold?: boolean;
}

const marked = new Marked({ async: false, gfm: true });
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/**
 * Markup of a Markdown file: links only to the web, images from the file's folder, each loaded
 * only as it comes near the view and decoded off the page's thread.
 */
export function renderMarkdownFile(text: string, filePath: string): string {
  const base = assetFolderUrl(filePath);
  return sanitizeHtml(marked.parse(text) as string, {
    imageAttributes: { loading: "lazy", decoding: "async" },
    linkHref: (href) => (/^https?:\/\//i.test(href.trim()) ? href.trim() : null),
    imageSrc: (src) => {
      if (HAS_SCHEME.test(src)) return /^(https?:|data:image\/)/i.test(src) ? src : null;
      try {
        return new URL(src, base).href;
      } catch {
        return null;
      }
    },
  });
}

interface CodeBlock {
  host: HTMLElement;
  language: string;
  text: string;
}

/** What shows one fenced block: the chat's code card, which the workbench hands down. */
export type CodeCardView = ComponentType<{ language: string; text: string; streaming: boolean }>;

/**
 * Fenced code that names its language is shown by the chat's code cards (highlighted with the
 * editor's grammars, with copy); the plain block of the rendered markup makes room for each.
 */
function useCodeCards(article: RefObject<HTMLElement | null>, html: string | null, CodeCard: CodeCardView): ReactNode[] {
  const [blocks, setBlocks] = useState<CodeBlock[]>([]);
  useLayoutEffect(() => {
    const root = article.current;
    const found: CodeBlock[] = [];
    for (const code of root?.querySelectorAll<HTMLElement>("pre > code") ?? []) {
      const language = languageOfClass(code.className);
      const pre = code.parentElement;
      if (!language || !pre) continue;
      const host = document.createElement("div");
      host.dataset.codeHost = language;
      pre.replaceWith(host);
      found.push({ host, language, text: (code.textContent ?? "").replace(/\n$/, "") });
    }
    setBlocks(found);
  }, [article, html]);
  return blocks.map((b, i) => createPortal(<CodeCard language={b.language} text={b.text} streaming={false} />, b.host, `code-${i}`));
}

type State = { status: "loading" } | { status: "ready"; html: string } | { status: "error" } | { status: "binary" } | { status: "toolarge" };

function MarkdownPreviewPane({ path, onRaw, CodeCard }: { path: string; onRaw: () => void; CodeCard: CodeCardView }) {
  const t = useT();
  const [state, setState] = useState<State>({ status: "loading" });
  useEffect(() => {
    let live = true;
    setState({ status: "loading" });
    native
      .fsReadFile({ path })
      .then((r) => {
        if (!live) return;
        if (r.kind === "text") setState({ status: "ready", html: renderMarkdownFile(r.content, path) });
        else setState({ status: r.kind });
      })
      .catch((err: unknown) => {
        // A read for a path the tab has left (renamed or moved meanwhile) is no failure.
        if (!live) return;
        console.error("[MarkdownPreviewPane] Failed to read file:", err);
        setState({ status: "error" });
      });
    return () => {
      live = false;
    };
  }, [path]);
  const article = useRef<HTMLElement | null>(null);
  const cards = useCodeCards(article, state.status === "ready" ? state.html : null, CodeCard);
  const body = useMemo(() => {
    switch (state.status) {
      case "loading":
        return <p className="text-sm text-muted-foreground">{t("markdown.loading")}</p>;
      case "error":
        return <p className="text-sm text-muted-foreground">{t("markdown.previewError")}</p>;
      case "binary":
        return <p className="text-sm text-muted-foreground">{t("markdown.binary")}</p>;
      case "toolarge":
        return <p className="text-sm text-muted-foreground">{t("markdown.tooLarge")}</p>;
      default:
        return <article ref={article} className="tavro-markdown" dangerouslySetInnerHTML={{ __html: state.html }} />;
    }
  }, [state, t]);
  return (
    <div className="relative h-full overflow-auto px-8 py-6" data-markdown-preview={path}>
      <MarkdownViewToggle mode="rendered" onChange={(v) => v === "raw" && onRaw()} />
      {body}
      {cards}
    </div>
  );
}

export interface MarkdownStackProps {
  tabs: readonly MarkdownTabLike[];
  activeId: number;
  onSetMarkdownView: (tabId: number, view: "raw" | "rendered") => void;
  CodeCard: CodeCardView;
}

export function MarkdownStack({ tabs, activeId, onSetMarkdownView, CodeCard }: MarkdownStackProps) {
  const mounted = tabs.filter((tab) => tab.kind === "markdown" && !tab.cold && tab.path);
  return (
    <div className="relative h-full">
      {mounted.map((tab) => (
        <KeptLayer key={tab.id} shown={tab.id === activeId} inert={tab.id !== activeId}>
          <MarkdownPreviewPane path={tab.path!} onRaw={() => onSetMarkdownView(tab.id, "raw")} CodeCard={CodeCard} />
        </KeptLayer>
      ))}
    </div>
  );
}
