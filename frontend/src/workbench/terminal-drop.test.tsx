import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { eachAnswer } from "../lib/testing/cases";
import { settle, sharedNative as native } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";
import { droppedPathsText, paneAt } from "./terminal-drop";
import { TerminalFileDrop } from "./TerminalFileDrop";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
const pasted = vi.hoisted(() => [] as [number, string][]);
vi.mock("../terminal/leaves/leaf-typing", () => ({
  typeIntoLeaf: (leafId: number, text: string) => {
    pasted.push([leafId, text]);
    return true;
  },
}));

describe("dropped paths as pasted text", () => {
  const posix = (paths: string[]) => droppedPathsText(paths, false);
  const windows = (paths: string[]) => droppedPathsText(paths, true);
  eachAnswer("POSIX %j -> %j", posix, [
    [["/home/me/src/main.c"], "/home/me/src/main.c "],
    [["/tmp/a_b@c%d+e=f:g,h.i-j"], "/tmp/a_b@c%d+e=f:g,h.i-j "],
    [["/tmp/ünïcödé/ファイル"], "/tmp/ünïcödé/ファイル "],
    [["/tmp/my file.txt"], "'/tmp/my file.txt' "],
    [["/tmp/it's"], "'/tmp/it'\\''s' "],
    [["/tmp/$HOME;rm *`x`"], "'/tmp/$HOME;rm *`x`' "],
    // The shell would eat a bare backslash.
    [["/tmp/a\\b"], "'/tmp/a\\b' "],
    [["/a", "/b c"], "/a '/b c' "],
  ]);
  eachAnswer("Windows %j -> %j", windows, [
    [["C:\\Users\\me\\main.c"], "C:\\Users\\me\\main.c "],
    [["C:\\Program Files\\x.txt"], '"C:\\Program Files\\x.txt" '],
    [['C:\\odd"name'], '"C:\\odd""name" '],
    [["C:\\a", "D:\\b c"], 'C:\\a "D:\\b c" '],
  ]);
});

describe("the pane under a drop position", () => {
  let area: HTMLElement;
  beforeEach(() => {
    area = document.createElement("div");
    area.innerHTML = `
      <div data-pane-leaf="7"><div><span id="deep">x</span></div></div>
      <div data-ai-dock><textarea id="composer"></textarea></div>
      <div id="explorer"></div>`;
    document.body.append(area);
  });
  afterEach(() => area.remove());

  const view = { width: 800, height: 600, ratio: 2 };
  const hits: [number, number][] = [];
  const at = (id: string) => (x: number, y: number) => {
    hits.push([x, y]);
    return document.getElementById(id);
  };

  it("finds the nearest pane around the element under the point", () => {
    const target = paneAt({ x: 10, y: 20 }, view, at("deep"));
    expect(target?.leafId).toBe(7);
    expect(target?.element.dataset.paneLeaf).toBe("7");
  });

  it("finds none over the dock, the explorer, nothing or without a position", () => {
    expect(paneAt({ x: 1, y: 1 }, view, at("composer"))).toBeNull();
    expect(paneAt({ x: 1, y: 1 }, view, at("explorer"))).toBeNull();
    expect(paneAt({ x: 1, y: 1 }, view, () => null)).toBeNull();
    expect(paneAt(undefined, view, at("deep"))).toBeNull();
  });

  it("divides positions beyond the viewport by the pixel ratio", () => {
    hits.length = 0;
    paneAt({ x: 400, y: 300 }, view, at("deep"));
    paneAt({ x: 1000, y: 300 }, view, at("deep"));
    paneAt({ x: 100, y: 900 }, view, at("deep"));
    expect(hits).toEqual([
      [400, 300],
      [500, 150],
      [50, 450],
    ]);
  });
});

describe("TerminalFileDrop", () => {
  const dom = setupReactRoot();
  let panes: HTMLElement;
  let under: string | null;

  beforeEach(() => {
    native.reset();
    pasted.length = 0;
    panes = document.createElement("div");
    panes.innerHTML = `<div data-pane-leaf="3" id="p3"><i id="in3"></i></div><div data-pane-leaf="4" id="p4"><i id="in4"></i></div><div id="side"></div>`;
    document.body.append(panes);
    under = null;
    document.elementFromPoint = () => (under ? document.getElementById(under) : null);
  });
  afterEach(() => panes.remove());

  const mount = async () => {
    await act(async () => dom.root.render(<TerminalFileDrop />));
    await settle();
  };
  const send = (event: string, payload: unknown, over: string | null) =>
    act(() => {
      under = over;
      native.deliver(event, payload);
    });
  const overlayIn = () => document.querySelector('[data-testid="terminal-drop-overlay"]')?.parentElement?.id ?? null;

  it("marks the pane under the pointer, follows it and clears on leave", async () => {
    await mount();
    send("tavro://drag-enter", { paths: ["/x"], position: { x: 1, y: 1 } }, "in3");
    expect(overlayIn()).toBe("p3");
    expect(document.querySelector('[data-testid="terminal-drop-overlay"]')?.textContent).toBe("Drop file path here");
    send("tavro://drag-over", { position: { x: 2, y: 2 } }, "in4");
    expect(overlayIn()).toBe("p4");
    send("tavro://drag-over", { position: { x: 3, y: 3 } }, "side");
    expect(overlayIn()).toBeNull();
    send("tavro://drag-over", { position: { x: 2, y: 2 } }, "in4");
    send("tavro://drag-leave", null, "in4");
    expect(overlayIn()).toBeNull();
    expect(pasted).toEqual([]);
  });

  it("pastes the quoted paths into the pane under the drop, and nothing elsewhere", async () => {
    await mount();
    send("tavro://drag-over", { position: { x: 2, y: 2 } }, "in4");
    send("tavro://drag-drop", { paths: ["/tmp/my file", "/tmp/b"], position: { x: 2, y: 2 } }, "in4");
    expect(overlayIn()).toBeNull();
    send("tavro://drag-drop", { paths: ["/tmp/c"], position: { x: 3, y: 3 } }, "side");
    send("tavro://drag-drop", { paths: [], position: { x: 2, y: 2 } }, "in3");
    expect(pasted).toEqual([[4, "'/tmp/my file' /tmp/b "]]);
  });

  it("logs a listener that cannot be set up", async () => {
    native.failing.set("listen", "no event connection");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      await mount();
      expect(errors).toHaveBeenCalledWith("[tavro] drag-drop listen failed:", expect.anything());
    } finally {
      errors.mockRestore();
    }
  });
});
