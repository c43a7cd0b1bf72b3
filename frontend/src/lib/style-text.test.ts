import { describe, expect, it } from "vitest";
import { keepUnchangedStyleText } from "./style-text";

describe("keepUnchangedStyleText", () => {
  it("leaves a <style> element's text alone when the same text is written again, and writes a new one", () => {
    keepUnchangedStyleText();
    const style = document.createElement("style");
    document.head.appendChild(style);
    style.textContent = ".a { color: red; }";
    const node = style.firstChild;
    style.textContent = ".a { color: red; }";
    expect(style.firstChild).toBe(node);
    style.textContent = ".a { color: blue; }";
    expect(style.firstChild).not.toBe(node);
    expect(style.textContent).toBe(".a { color: blue; }");
    style.textContent = null;
    expect(style.textContent).toBe("");
    // Other elements keep the plain behaviour.
    const div = document.createElement("div");
    div.textContent = "x";
    const text = div.firstChild;
    div.textContent = "x";
    expect(div.firstChild).not.toBe(text);
    style.remove();
  });
});
