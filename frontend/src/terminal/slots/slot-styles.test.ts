import type { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";
import { openWithStylesInHead } from "./slot-styles";

// A stand-in emulator that, like the real one, puts <style> elements into its own elements as it
// opens and as it makes a renderer.
function standIn() {
  const element = document.createElement("div");
  const screen = document.createElement("div");
  const styleIn = (parent: HTMLElement, rule: string) => {
    const style = document.createElement("style");
    parent.appendChild(style);
    style.textContent = rule;
  };
  const core = {
    _createRenderer() {
      styleIn(screen, ".renderer {}");
      return { renderer: true };
    },
  };
  return {
    _core: core,
    element,
    screen,
    open(host: HTMLElement) {
      host.appendChild(element);
      element.appendChild(screen);
      styleIn(screen, ".viewport {}");
      core._createRenderer();
    },
  };
}

describe("openWithStylesInHead", () => {
  it("puts the emulator's stylesheets at the end of the head, now and for a later renderer, and nothing else", () => {
    const term = standIn();
    const host = document.createElement("div");
    document.body.appendChild(host);
    openWithStylesInHead(term as unknown as Terminal, host);
    const inHead = () => [...document.head.querySelectorAll("style")].map((s) => s.textContent);
    expect(inHead()).toEqual([".viewport {}", ".renderer {}"]);
    expect(host.querySelector("style")).toBeNull();
    expect(term.screen.parentElement).toBe(term.element);

    term._core._createRenderer();
    expect(inHead()).toEqual([".viewport {}", ".renderer {}", ".renderer {}"]);
    // Outside the emulator's own calls a <style> goes where it is put.
    const style = document.createElement("style");
    host.appendChild(style);
    expect(style.parentElement).toBe(host);
    for (const s of document.querySelectorAll("style")) s.remove();
    host.remove();
  });
});
