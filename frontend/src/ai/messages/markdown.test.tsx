import { act } from "react";
import { describe, expect, it } from "vitest";
import { setupReactRoot } from "../../test/react-root";
import { Markdown } from "./markdown";

const dom = setupReactRoot();

const render = (text: string, streaming = false) => act(() => dom.root.render(<Markdown text={text} streaming={streaming} />));

/** Everything in the rendered answer that could run code or leave the page. */
function liveThings(root: HTMLElement) {
  const all = Array.from(root.querySelectorAll("*"));
  return {
    scripts: root.querySelectorAll("script, iframe, object, embed, style, form, svg").length,
    handlers: all.flatMap((el) => Array.from(el.attributes).filter((a) => /^on/i.test(a.name)).map((a) => `${el.tagName}@${a.name}`)),
    hrefs: Array.from(root.querySelectorAll("[href]")).map((el) => el.getAttribute("href")!),
    srcs: Array.from(root.querySelectorAll("[src]")).map((el) => el.getAttribute("src")!),
    styles: all.filter((el) => el.hasAttribute("style") && !/^text-align:/.test(el.getAttribute("style")!)).length,
  };
}

describe("answer markdown", () => {
  it.each([
    ["script tag", "hello <script>window.pwned = 1</script> there", "<script>window.pwned = 1</script>"],
    ["event attribute", 'look <img src="x" onerror="window.pwned=1"> here', 'onerror="window.pwned=1"'],
    ["html block", '<div onclick="alert(1)">\n\nclick me\n\n</div>', "<div onclick"],
    ["iframe", '<iframe src="https://evil.example"></iframe>', "<iframe"],
    ["style", "<style>body{display:none}</style>", "<style>"],
    ["svg", '<svg onload="alert(1)"><circle/></svg>', "<svg"],
  ])("%s shows as text and stays inert", async (_name, input, visible) => {
    render(input);
    const things = liveThings(dom.container);
    expect(things.scripts).toBe(0);
    expect(things.handlers).toEqual([]);
    expect(things.srcs).toEqual([]);
    expect(things.styles).toBe(0);
    expect(dom.container.textContent).toContain(visible);
    expect((window as { pwned?: number }).pwned).toBeUndefined();
  });

  it.each([
    ["[a](javascript:alert(1))", [], "a"],
    ["[a](JaVaScRiPt:alert(1))", [], "a"],
    ["[a](data:text/html;base64,PHNjcmlwdD4=)", [], "a"],
    ["[a](vbscript:msgbox)", [], "a"],
    ["[a](file:///etc/passwd)", [], "a"],
    ["[a](/relative/page)", [], "a"],
    ["<javascript:alert(1)>", [], "javascript:alert(1)"],
    ["[docs](https://example.com/x)", ["https://example.com/x"], "docs"],
    ["[plain](http://example.com)", ["http://example.com"], "plain"],
    ["[me](mailto:me@example.com)", ["mailto:me@example.com"], "me"],
    ["see https://example.com/auto", ["https://example.com/auto"], "https://example.com/auto"],
  ])("link %s keeps only safe targets", (input, hrefs, visible) => {
    render(input);
    expect(liveThings(dom.container).hrefs).toEqual(hrefs);
    expect(dom.container.textContent).toContain(visible);
    for (const a of Array.from(dom.container.querySelectorAll("a"))) {
      expect(a.getAttribute("target")).toBe("_blank");
      expect(a.getAttribute("rel")).toContain("noopener");
    }
  });

  it.each([
    ["![dot](data:image/png;base64,iVBORw0KGgo=)", ["data:image/png;base64,iVBORw0KGgo="], [], "img"],
    ["![page](data:text/html;base64,PHNjcmlwdD4=)", [], [], "page"],
    ["![js](javascript:alert(1))", [], [], "js"],
    // A web image is never fetched: it becomes a link to itself.
    ["![chart](https://example.com/c.png)", [], ["https://example.com/c.png"], "chart"],
    ["![](http://example.com/c.png)", [], ["http://example.com/c.png"], "http://example.com/c.png"],
  ])("image %s", (input, srcs, hrefs, visible) => {
    render(input);
    const things = liveThings(dom.container);
    expect(things.srcs).toEqual(srcs);
    expect(things.hrefs).toEqual(hrefs);
    if (visible !== "img") expect(dom.container.textContent).toContain(visible);
  });

  it("renders lists, tables and code cards, and inline code stays plain", () => {
    render("- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nuse `ls -la` now\n\n```ts\nconst x = 1;\n```\n");
    expect(dom.container.querySelectorAll("li")).toHaveLength(2);
    expect(dom.container.querySelectorAll("td")).toHaveLength(2);
    const inline = Array.from(dom.container.querySelectorAll("code")).find((c) => c.textContent === "ls -la")!;
    expect(inline.closest("[data-code-card]")).toBeNull();
    expect(dom.container.querySelector('[data-code-card="ts"]')?.textContent).toContain("const x = 1;");
  });
});
