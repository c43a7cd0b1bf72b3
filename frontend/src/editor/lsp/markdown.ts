// Documentation texts from language servers as safe markup: markdown through marked with raw
// HTML shown as text, then the allow-list sanitizer, so server text never adds scripts,
// handlers or javascript: links to the page.
import { Marked } from "marked";
import { sanitizeHtml } from "../sanitize";
import type { Hover, MarkedString, MarkupContent } from "./protocol";

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

const marked = new Marked({
  async: false,
  renderer: {
    html({ text }) {
      return escapeHtml(text);
    },
  },
});

/** Sanitised HTML of a markdown text. */
export function markdownToSafeHtml(markdown: string): string {
  const html = marked.parse(markdown) as string;
  return sanitizeHtml(html);
}

export type DocContent = { html: string } | { text: string };

function one(value: MarkupContent | MarkedString): DocContent | null {
  if (typeof value === "string") return value ? { text: value } : null;
  if (value && typeof value === "object") {
    if ("kind" in value) {
      if (!value.value) return null;
      return value.kind === "markdown" ? { html: markdownToSafeHtml(value.value) } : { text: value.value };
    }
    if ("language" in value) return value.value ? { html: markdownToSafeHtml("```" + value.language + "\n" + value.value + "\n```") } : null;
  }
  return null;
}

/** Hover or documentation contents as markup or text; null when there is nothing to show. */
export function renderContents(contents: Hover["contents"] | MarkupContent | Array<MarkupContent | MarkedString> | null | undefined): DocContent | null {
  if (contents === null || contents === undefined) return null;
  if (!Array.isArray(contents)) return one(contents);
  const parts = contents.map(one).filter((p): p is DocContent => p !== null);
  if (parts.length === 0) return null;
  if (parts.some((p) => "html" in p)) {
    return { html: parts.map((p) => ("html" in p ? p.html : escapeHtml(p.text))).join("<br><br>") };
  }
  return { text: parts.map((p) => ("text" in p ? p.text : "")).join("\n\n") };
}

/** A `documentation` block holding the contents. */
export function documentationElement(content: DocContent): HTMLElement {
  const dom = document.createElement("div");
  dom.className = "documentation";
  if ("html" in content) dom.innerHTML = content.html;
  else dom.textContent = content.text;
  return dom;
}
