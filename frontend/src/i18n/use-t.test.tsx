import { act } from "react";
import { createRoot } from "react-dom/client";
import { setupReactRoot } from "../test/react-root";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const { prefsStore } = await import("../lib/prefs");
const { loadLanguage, resetLanguageSource, setLanguageSource, useT } = await import("./index");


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

const dom = setupReactRoot();

beforeEach(() => {
  renders = 0;
});

afterEach(() => {
  resetLanguageSource();
  prefsStore.setState({ uiLanguage: "en" });
});

describe("useT", () => {
  it("follows the uiLanguage preference without a reload", async () => {
    act(() => dom.root.render(<Label />));
    expect(dom.container.textContent).toBe("3 files staged");

    // The Japanese texts are fetched when first asked for; until they are here the view stays
    // English rather than showing keys or a mix.
    act(() => prefsStore.setState({ uiLanguage: "ja" }));
    expect(dom.container.textContent).toBe("3 files staged");
    await act(() => loadLanguage("ja"));
    expect(dom.container.textContent).toBe("3 ファイルをステージ済み");

    // Another preference changing does not re-render the view.
    const before = renders;
    act(() => prefsStore.setState({ terminalFontSize: 20 }));
    expect(renders).toBe(before);

    act(() => prefsStore.setState({ uiLanguage: "en" }));
    expect(dom.container.textContent).toBe("3 files staged");
  });

  it("moves mounted views to a newly installed source and unsubscribes on unmount", async () => {
    await loadLanguage("ja");
    act(() => dom.root.render(<Label />));
    const source = makeSource("ja");
    act(() => setLanguageSource(source.get, source.subscribe));
    expect(dom.container.textContent).toBe("3 ファイルをステージ済み");

    act(() => source.set("en"));
    expect(dom.container.textContent).toBe("3 files staged");

    // The old source no longer drives the view.
    act(() => prefsStore.setState({ uiLanguage: "ja" }));
    expect(dom.container.textContent).toBe("3 files staged");

    act(() => dom.root.unmount());
    expect(source.listeners.size).toBe(0);
    dom.root = createRoot(dom.container);
  });

  it("shows English for a language outside the list", () => {
    act(() => prefsStore.setState({ uiLanguage: "fr" as "en" }));
    act(() => dom.root.render(<Label />));
    expect(dom.container.textContent).toBe("3 files staged");
  });
});
