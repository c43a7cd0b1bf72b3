// The page's sanitizers on markup and markdown from outside (language servers, markdown files):
// whatever comes in, what comes out holds only allowed elements and attributes, links only to
// http(s) and mailto, no image without a source the caller allowed, and cleaning it again
// changes nothing.
import fc from "fast-check";
import { describe, it } from "vitest";
import { checkProperty } from "../lib/testing/property";
import { markdownToSafeHtml } from "./lsp/markdown";
import { sanitizeHtml } from "./sanitize";

const ALLOWED = new Set([
  "p", "br", "hr", "strong", "em", "b", "i", "u", "s", "del", "code", "pre", "a", "ul", "ol", "li", "blockquote",
  "h1", "h2", "h3", "h4", "h5", "h6", "table", "thead", "tbody", "tr", "th", "td", "span", "div", "sup", "sub", "img",
  "input", "kbd", "details", "summary",
]);
const ATTRIBUTES: Record<string, Set<string>> = {
  a: new Set(["href", "title", "rel", "target"]),
  img: new Set(["src", "alt", "title"]),
  code: new Set(["class"]),
  pre: new Set(["class"]),
  span: new Set(["class"]),
  th: new Set(["align"]),
  td: new Set(["align"]),
  input: new Set(["type", "checked", "disabled"]),
};

/** Why the markup breaks the rules, or null. */
function violation(html: string, images: boolean): string | null {
  const doc = new DOMParser().parseFromString(`<!doctype html><body>${html}`, "text/html");
  for (const el of Array.from(doc.body.querySelectorAll("*"))) {
    const tag = el.tagName.toLowerCase();
    if (!ALLOWED.has(tag)) return `element ${tag}`;
    for (const attr of Array.from(el.attributes)) {
      if (!ATTRIBUTES[tag]?.has(attr.name.toLowerCase())) return `attribute ${attr.name} on ${tag}`;
    }
    if (tag === "a" && el.hasAttribute("href") && !/^(https?:|mailto:)/i.test(el.getAttribute("href")!)) return `link ${el.getAttribute("href")}`;
    if (tag === "img" && (!images || !el.getAttribute("src")?.startsWith("asset:"))) return "image";
    if (tag === "input" && el.getAttribute("type") !== "checkbox") return "input";
  }
  return null;
}

// Markup made of the pieces an attacker reaches for, nested, with text between them.
const TAGS = ["p", "a", "img", "script", "style", "svg", "math", "div", "span", "code", "input", "form", "details", "object", "b", "table", "td", "x-y", "template", "noscript", "button", "base"];
const ATTRS = ["href", "src", "onerror", "onclick", "style", "class", "type", "checked", "align", "title", "srcdoc", "formaction", "xlink:href", "data-x"];
const VALUES = ["javascript:alert(1)", " JaVaScRiPt:x", "https://e.example/", "mailto:a@b", "data:text/html,x", "x\" onload=\"y", "checkbox", "text", "left", "a b", "vbscript:x", "asset:/img.png", "&#106;avascript:x", "\u0000http://x"];
const markup: fc.Arbitrary<string> = fc.letrec((tie) => ({
  node: fc.oneof(
    { depthSize: "small" },
    fc.string({ maxLength: 8 }),
    fc.constantFrom("<", ">", "&", "<!--", "-->", "<![CDATA[", "]]>", "</p>", "<p", "\"", "'"),
    fc
      .tuple(fc.constantFrom(...TAGS), fc.array(fc.tuple(fc.constantFrom(...ATTRS), fc.constantFrom(...VALUES)), { maxLength: 3 }), fc.array(tie("node"), { maxLength: 3 }))
      .map(([tag, attrs, children]) => `<${tag}${attrs.map(([n, v]) => ` ${n}="${v}"`).join("")}>${(children as string[]).join("")}</${tag}>`),
  ),
})).node as fc.Arbitrary<string>;

const imageSrc = (src: string) => (src.startsWith("asset:") ? src : null);

describe("sanitizeHtml", () => {
  it("keeps only allowed markup, whatever comes in, and is stable", () => {
    checkProperty(
      fc.property(fc.oneof(markup, fc.string({ maxLength: 200 })), fc.boolean(), (html, images) => {
        const options = images ? { imageSrc } : {};
        const once = sanitizeHtml(html, options);
        const why = violation(once, images);
        if (why) throw new Error(`${why} in ${once}`);
        return sanitizeHtml(once, options) === once;
      }),
      500,
    );
  });
});

describe("markdownToSafeHtml", () => {
  const markdownPiece = fc.oneof(
    markup,
    fc.string({ maxLength: 40 }),
    fc.constantFrom("[x](javascript:alert(1))", "![i](https://e.example/i.png)", "<https://e.example>", "`code`", "```js\n<script>x</script>\n```", "- [ ] task", "| a |\n| - |\n| b |", "> q", "**b**", "\n\n", "<a href=\"javascript:x\">l</a>"),
  );
  it("turns any text into allowed markup only, raw HTML shown as text", () => {
    checkProperty(
      fc.property(fc.array(markdownPiece, { maxLength: 6 }), (pieces) => {
        const html = markdownToSafeHtml(pieces.join(" "));
        const why = violation(html, false);
        if (why) throw new Error(`${why} in ${html}`);
        return true;
      }),
      400,
    );
  });
});
