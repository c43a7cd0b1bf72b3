// The preview view in the page: what it shows for each situation, submitting, and suspension.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as fake } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { TooltipProvider } from "../../ui";
import type { PreviewHandle } from "../model/handles";
import { verdictStore } from "./embedding";
import { PreviewView, SUSPEND_AFTER_MS } from "./PreviewView";
import { typeValue } from "../../test/input";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

class NoResize {
  observe() {}
  disconnect() {}
}

const dom = setupReactRoot();

beforeEach(() => {
  vi.stubGlobal("ResizeObserver", NoResize);
  fake.commands.clear();
  verdictStore.setState({ verdicts: {} });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function mount(url: string, visible = true) {
  const changes: string[] = [];
  let handle: PreviewHandle | null = null;
  const render = (u: string, v: boolean) =>
    act(() =>
      dom.root.render(
        <TooltipProvider>
          <PreviewView tabId={3} url={u} visible={v} registerHandle={(_id, h) => (handle = h)} onUrlChange={(_id, next) => changes.push(next)} />
        </TooltipProvider>,
      ),
    );
  render(url, visible);
  return { changes, handle: () => handle!, rerender: render };
}

const state = () => dom.container.querySelector("[data-preview-state]")?.getAttribute("data-preview-state");
const frame = () => dom.container.querySelector("iframe");
const error = () => dom.container.querySelector('[data-testid="preview-error"]')?.textContent ?? null;

function typeAndSubmit(text: string) {
  const input = dom.container.querySelector<HTMLInputElement>('[data-testid="preview-address"]')!;
  typeValue(input, text);
  act(() => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
}

describe("preview view", () => {
  it("shows the empty notice without a URL, and the frame, sandboxed, for a local page", () => {
    const view = mount("");
    expect(state()).toBe("empty");
    view.rerender("http://localhost:5173/", true);
    expect(state()).toBe("frame");
    expect(frame()?.getAttribute("src")).toBe("http://localhost:5173/");
    expect(frame()?.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin allow-forms allow-downloads");
    expect(frame()?.getAttribute("referrerpolicy")).toBe("no-referrer");
  });

  it("normalizes what is typed, reloads on the same URL and refuses the app's own and non-web addresses", () => {
    const view = mount("http://localhost:5173/");
    typeAndSubmit("localhost:5174");
    expect(view.changes).toEqual(["http://localhost:5174"]);
    const before = frame();
    typeAndSubmit("http://localhost:5173/");
    expect(view.changes).toHaveLength(1);
    expect(frame()).not.toBe(before);
    // The page's own address (here the test document's).
    typeAndSubmit(window.location.origin + "/index.html");
    expect(error()).toContain("This is Tavro's own address");
    typeAndSubmit("about:blank");
    expect(error()).toContain("Only http:// and https:// addresses can be shown in a preview.");
    typeAndSubmit(" ");
    expect(error()).toContain("Enter a URL or pick a port preset.");
    expect(view.changes).toHaveLength(1);
  });

  it("shows a refusal instead of a frame for a tab given a non-web URL", () => {
    mount("tavro://localhost/index.html");
    expect(state()).toBe("refused");
    expect(frame()).toBeNull();
  });

  it("offers the browser for a site that forbids framing, and shows it with a banner after Try anyway", async () => {
    fake.commands.set("ai_http_request", () => ({ status: 200, headers: { "x-frame-options": "DENY" }, body: "" }));
    mount("https://blocked.example/");
    await vi.waitFor(() => expect(state()).toBe("blocked"));
    const tryAnyway = [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Try anyway")!;
    act(() => tryAnyway.click());
    expect(state()).toBe("frame");
    expect(dom.container.querySelector('[data-testid="preview-banner"]')).not.toBeNull();
  });

  it("releases a page hidden for 30 s until reloaded, and keeps one hidden for 20 s", () => {
    vi.useFakeTimers();
    const view = mount("http://localhost:5173/");
    const first = frame();
    view.rerender("http://localhost:5173/", false);
    act(() => vi.advanceTimersByTime(20_000));
    view.rerender("http://localhost:5173/", true);
    expect(frame()).toBe(first);
    view.rerender("http://localhost:5173/", false);
    act(() => vi.advanceTimersByTime(SUSPEND_AFTER_MS));
    expect(state()).toBe("suspended");
    view.rerender("http://localhost:5173/", true);
    expect(state()).toBe("suspended");
    act(() => view.handle().reload());
    expect(state()).toBe("frame");
  });
});
