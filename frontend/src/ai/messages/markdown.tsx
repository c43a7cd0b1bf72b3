// Answer text as streaming markdown. Model output is untrusted: raw HTML is never parsed (it
// shows as its text), links go only to the web and mail, images come only from data: URLs (a web
// image becomes a link: the page's policy forbids loading it, and loading it would tell a server
// what the chat holds), and no element keeps an event attribute. Code uses the view's own code
// cards; the renderer's highlighter and diagram plugins are not used.
import type { Element, ElementContent, Nodes, Root, RootContent } from "hast";
import { type ComponentProps, memo } from "react";
import { type Components, defaultRehypePlugins, Streamdown, type StreamdownProps } from "streamdown";
import { cn } from "../../lib/utils";
import { MarkdownCode, StreamingContext } from "./code-card";

type Plugins = NonNullable<StreamdownProps["rehypePlugins"]>;

export const SAFE_LINK = /^(https?:|mailto:)/i;
const WEB_IMAGE = /^https?:/i;
const DATA_IMAGE = /^data:image\//i;

/** Raw HTML stays text: the renderer would otherwise drop it silently. */
function rawAsText() {
  const visit = (node: Nodes) => {
    if (!("children" in node)) return;
    node.children = node.children.map((child) =>
      child.type === ("raw" as string) ? { type: "text", value: (child as unknown as { value: string }).value } : child,
    ) as typeof node.children;
    for (const child of node.children) visit(child);
  };
  return (tree: Root) => visit(tree);
}

const text = (value: string): ElementContent => ({ type: "text", value });

/** The last word on addresses, after the sanitizer: an exact allow-list and no handlers. */
function urlPolicy() {
  const fix = (el: Element): ElementContent | ElementContent[] => {
    for (const key of Object.keys(el.properties)) {
      if (/^on/i.test(key)) delete el.properties[key];
    }
    if (el.tagName === "a") {
      const href = typeof el.properties.href === "string" ? el.properties.href.trim() : "";
      if (!SAFE_LINK.test(href)) return el.children;
      el.properties.href = href;
      el.properties.target = "_blank";
      el.properties.rel = ["noopener", "noreferrer"];
    }
    if (el.tagName === "img") {
      const src = typeof el.properties.src === "string" ? el.properties.src.trim() : "";
      const alt = typeof el.properties.alt === "string" ? el.properties.alt : "";
      if (DATA_IMAGE.test(src)) return el;
      if (WEB_IMAGE.test(src)) {
        return {
          type: "element",
          tagName: "a",
          properties: { href: src, target: "_blank", rel: ["noopener", "noreferrer"], dataImageLink: "" },
          children: [text(alt || src)],
        };
      }
      return alt ? [text(alt)] : [];
    }
    return el;
  };
  const visit = (node: Root | Element) => {
    const out: RootContent[] = [];
    for (const child of node.children) {
      if (child.type !== "element") {
        out.push(child);
        continue;
      }
      visit(child);
      const fixed = fix(child);
      if (Array.isArray(fixed)) out.push(...fixed);
      else out.push(fixed);
    }
    node.children = out as typeof node.children;
  };
  return (tree: Root) => visit(tree);
}

const [sanitizePlugin, baseSchema] = defaultRehypePlugins.sanitize as [Plugins[number], Record<string, unknown>];
const schema = {
  ...baseSchema,
  protocols: { ...(baseSchema.protocols as object), href: ["http", "https", "mailto"], src: ["http", "https", "data"] },
};

export const REHYPE_PLUGINS: Plugins = [rawAsText, [sanitizePlugin, schema] as Plugins[number], urlPolicy];

// Typed loosely: the renderer's component map has an index signature no element props satisfy.
const COMPONENTS = {
  code: MarkdownCode,
  a: ({ href, children, node: _n, ...rest }: ComponentProps<"a"> & { node?: unknown }) =>
    href && SAFE_LINK.test(href) ? (
      <a
        href={href}
        target="_blank"
        rel="noopener noreferrer"
        data-image-link={(rest as Record<string, unknown>)["data-image-link"] !== undefined ? "" : undefined}
        className="text-primary underline underline-offset-2"
      >
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
  img: ({ src, alt }: ComponentProps<"img">) =>
    typeof src === "string" && DATA_IMAGE.test(src) ? <img src={src} alt={alt ?? ""} className="my-2 max-w-full rounded" /> : <>{alt}</>,
  p: ({ children }: ComponentProps<"p">) => <p className="my-2 first:mt-0 last:mb-0">{children}</p>,
  ul: ({ children }: ComponentProps<"ul">) => <ul className="my-2 list-disc pl-5">{children}</ul>,
  ol: ({ children, start }: ComponentProps<"ol">) => (
    <ol start={start} className="my-2 list-decimal pl-5">
      {children}
    </ol>
  ),
  li: ({ children }: ComponentProps<"li">) => <li className="my-0.5">{children}</li>,
  h1: ({ children }: ComponentProps<"h1">) => <h1 className="mt-3 mb-2 text-base font-semibold">{children}</h1>,
  h2: ({ children }: ComponentProps<"h2">) => <h2 className="mt-3 mb-2 text-[15px] font-semibold">{children}</h2>,
  h3: ({ children }: ComponentProps<"h3">) => <h3 className="mt-3 mb-1.5 text-sm font-semibold">{children}</h3>,
  h4: ({ children }: ComponentProps<"h4">) => <h4 className="mt-2 mb-1 text-sm font-semibold">{children}</h4>,
  blockquote: ({ children }: ComponentProps<"blockquote">) => (
    <blockquote className="my-2 border-l-2 border-border pl-3 text-muted-foreground">{children}</blockquote>
  ),
  hr: () => <hr className="my-3 border-border" />,
  table: ({ children }: ComponentProps<"table">) => (
    <div className="my-2 overflow-x-auto">
      <table className="w-full border-collapse text-xs">{children}</table>
    </div>
  ),
  th: ({ children, style }: ComponentProps<"th">) => (
    <th style={style} className="border border-border bg-muted/50 px-2 py-1 text-left font-semibold">
      {children}
    </th>
  ),
  td: ({ children, style }: ComponentProps<"td">) => (
    <td style={style} className="border border-border px-2 py-1">
      {children}
    </td>
  ),
} as unknown as Components;

/** One text part of an answer. */
export const Markdown = memo(function Markdown({ text, streaming, className }: { text: string; streaming: boolean; className?: string }) {
  return (
    <StreamingContext.Provider value={streaming}>
      <Streamdown
        mode="streaming"
        isAnimating={streaming}
        controls={false}
        linkSafety={{ enabled: false }}
        rehypePlugins={REHYPE_PLUGINS}
        components={COMPONENTS}
        className={cn("text-sm leading-relaxed break-words", className)}
      >
        {text}
      </Streamdown>
    </StreamingContext.Provider>
  );
});
