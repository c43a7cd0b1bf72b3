// An allow-list sanitizer for markup made from outside text (server hover texts, markdown
// files): known tags only, no event handlers or styles, links only to http(s) and mailto,
// images only from the sources the caller allows. Everything else becomes its text.

const KEEP = new Set([
  "p", "br", "hr", "strong", "em", "b", "i", "u", "s", "del", "code", "pre", "a", "ul", "ol", "li", "blockquote",
  "h1", "h2", "h3", "h4", "h5", "h6", "table", "thead", "tbody", "tr", "th", "td", "span", "div", "sup", "sub", "img",
  "input", "kbd", "details", "summary",
]);
/** Dropped with their content. */
const DROP = new Set(["script", "style", "template", "iframe", "object", "embed", "noscript", "svg", "math", "form", "textarea", "select", "button", "link", "meta", "base"]);

export interface SanitizeOptions {
  /** Whether an image source may be kept (after the caller resolved it); none: no images. */
  imageSrc?: (src: string) => string | null;
  /** Attributes every kept image gets (how it loads). */
  imageAttributes?: Readonly<Record<string, string>>;
  /** Whether a link target may be kept; default: http(s) and mailto only. */
  linkHref?: (href: string) => string | null;
}

const SAFE_LINK = /^(https?:|mailto:)/i;

export function defaultLinkHref(href: string): string | null {
  return SAFE_LINK.test(href.trim()) ? href.trim() : null;
}

function cleanAttributes(el: Element, tag: string, options: SanitizeOptions): boolean {
  for (const attr of Array.from(el.attributes)) {
    const name = attr.name.toLowerCase();
    let keep = false;
    if (tag === "a" && name === "href") {
      const href = (options.linkHref ?? defaultLinkHref)(attr.value);
      if (href !== null) {
        el.setAttribute("href", href);
        keep = true;
      }
    } else if (tag === "img" && (name === "src" || name === "alt" || name === "title")) {
      if (name !== "src") keep = true;
      else {
        const src = options.imageSrc?.(attr.value) ?? null;
        if (src === null) return false;
        el.setAttribute("src", src);
        keep = true;
      }
    } else if ((tag === "code" || tag === "pre" || tag === "span") && name === "class") {
      keep = /^[\w -]*$/.test(attr.value);
    } else if ((tag === "th" || tag === "td") && name === "align") {
      keep = /^(left|right|center)$/.test(attr.value);
    } else if (tag === "input" && (name === "type" || name === "checked" || name === "disabled")) {
      keep = name !== "type" || attr.value === "checkbox";
    } else if (tag === "a" && name === "title") {
      keep = true;
    }
    if (!keep) el.removeAttribute(attr.name);
  }
  if (tag === "img" && !el.hasAttribute("src")) return false;
  if (tag === "img") for (const [name, value] of Object.entries(options.imageAttributes ?? {})) el.setAttribute(name, value);
  if (tag === "input" && el.getAttribute("type") !== "checkbox") return false;
  if (tag === "input") el.setAttribute("disabled", "");
  if (tag === "a" && el.hasAttribute("href")) {
    el.setAttribute("rel", "noopener noreferrer");
    el.setAttribute("target", "_blank");
  }
  return true;
}

function walk(parent: Node, options: SanitizeOptions): void {
  for (const node of Array.from(parent.childNodes)) {
    if (node.nodeType === 3) continue;
    if (node.nodeType !== 1) {
      node.parentNode?.removeChild(node);
      continue;
    }
    const el = node as Element;
    const tag = el.tagName.toLowerCase();
    if (DROP.has(tag)) {
      el.parentNode?.removeChild(el);
      continue;
    }
    if (!KEEP.has(tag) || !cleanAttributes(el, tag, options)) {
      // Unknown markup keeps its text, never its element.
      walk(el, options);
      el.replaceWith(...Array.from(el.childNodes));
      continue;
    }
    walk(el, options);
  }
}

/** Sanitized markup of an HTML text, parsed inert (nothing loads or runs while it is cleaned). */
export function sanitizeHtml(html: string, options: SanitizeOptions = {}): string {
  const doc = new DOMParser().parseFromString(`<!doctype html><body>${html}`, "text/html");
  walk(doc.body, options);
  return doc.body.innerHTML;
}
