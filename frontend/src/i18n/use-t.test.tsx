import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../ipc", () => ({
  invoke: vi.fn(() => Promise.reject(new Error("no native side"))),
  listen: vi.fn(() => Promise.resolve(() => {})),
  emit: vi.fn(() => Promise.resolve()),
}));

const { prefsStore } = await import("../lib/prefs");
const { resetLanguageSource, setLanguageSource, useT } = await import("./index");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let renders = 0;
function Label() {
  const t = useT();
  renders += 1;
  return <span>{t("sourceControl.staged.many", { count: 3 })}</span>;
}

// A minimal external language store standing in for any source.
function makeSource(initial: string) {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    subscribe: (fn: () => void) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    set(next: string) {
      value = next;
      for (const fn of listeners) fn();
    },
    listeners,
  };
}

let container: HTMLElement;
let root: Root;

beforeEach(() => {
  renders = 0;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  resetLanguageSource();
  prefsStore.setState({ uiLanguage: "en" });
});

describe("useT", () => {
  it("follows the uiLanguage preference without a reload", () => {
    act(() => root.render(<Label />));
    expect(container.textContent).toBe("3 files staged");

    act(() => prefsStore.setState({ uiLanguage: "ja" }));
    expect(container.textContent).toBe("3 ファイルをステージ済み");

    // Another preference changing does not re-render the view.
    const before = renders;
    act(() => prefsStore.setState({ terminalFontSize: 20 }));
    expect(renders).toBe(before);

    act(() => prefsStore.setState({ uiLanguage: "en" }));
    expect(container.textContent).toBe("3 files staged");
  });

  it("moves mounted views to a newly installed source and unsubscribes on unmount", () => {
    act(() => root.render(<Label />));
    const source = makeSource("ja");
    act(() => setLanguageSource(source.get, source.subscribe));
    expect(container.textContent).toBe("3 ファイルをステージ済み");

    act(() => source.set("en"));
    expect(container.textContent).toBe("3 files staged");

    // The old source no longer drives the view.
    act(() => prefsStore.setState({ uiLanguage: "ja" }));
    expect(container.textContent).toBe("3 files staged");

    act(() => root.unmount());
    expect(source.listeners.size).toBe(0);
    root = createRoot(container);
  });

  it("shows English for a language outside the list", () => {
    act(() => prefsStore.setState({ uiLanguage: "fr" as "en" }));
    act(() => root.render(<Label />));
    expect(container.textContent).toBe("3 files staged");
  });
});
