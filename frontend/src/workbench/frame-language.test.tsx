// The frame's popovers and dialogs speak the UI language: rendered under Japanese, none of their
// texts, labels or tooltips is English; rendered under English, the same scan finds English (so
// the scan itself sees the texts). The update dialog is English in every language.
import { act, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
vi.mock("../lib/platform", async (original) => ({ ...(await original<object>()), drawsWindowChrome: true }));

const { prefsStore } = await import("../lib/prefs");
const { loadLanguage, translate } = await import("../i18n");
await loadLanguage("ja");
const { WindowControls } = await import("../appearance/window-controls");
const { localSpaceActions } = await import("./testing/space-actions");
const { spacesStore } = await import("./spaces/spaces-store");
const { loadSpaceOverview, SpaceSwitcher, spaceSwitcherStore } = await import("./spaces/SpaceSwitcher");
// The switcher's popover draws its list once its code is there.
await loadSpaceOverview();
const { LOCAL_ENV } = await import("./spaces/types");
const { QuickTabSwitcher } = await import("./tabs/QuickTabSwitcher");
const { quickSwitchStore } = await import("./tabs/quick-switch");
const { UpdateDialogView } = await import("./update");
const { NewFileDialog, newFilePath } = await import("./model/NewFileDialog");
const { workbenchTabs } = await import("./model/store");
const { initialCore } = await import("./model/tab-ops");
const { spaceSwitchActions, tabSwitchActions } = await import("./workbench-actions");

// Names, units and the placeholder's example file name stay as they are in every language.
const KEPT = new Set(["Tavro", "Arch", "Debian", "Ubuntu", "Fedora", "RHEL", "KB", "MB"]);
const LITERALS = ["example.ts"];

/** Every English-looking word the page shows: text (install commands aside), labels, tooltips, placeholders. */
function englishWords(): string[] {
  const texts: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement?.closest("code")) texts.push(node.textContent ?? "");
  }
  for (const el of document.body.querySelectorAll("*")) {
    for (const name of ["aria-label", "title", "placeholder", "aria-valuetext"]) {
      const value = el.getAttribute(name);
      if (value) texts.push(value);
    }
  }
  return texts
    .map((text) => LITERALS.reduce((rest, literal) => rest.replaceAll(literal, ""), text))
    .flatMap((text) => text.match(/[A-Za-z]{2,}/g) ?? [])
    .filter((word) => !KEPT.has(word));
}

const space = (id: string, name: string) => ({ id, name, root: `/${name}`, env: LOCAL_ENV, createdAt: 0, updatedAt: 0 });

function spaceSwitcher(): ReactNode {
  // Data in Japanese too, so only the frame's own texts can be English.
  workbenchTabs().setState(initialCore("/作業/プロジェクト", false));
  workbenchTabs().getState().markBooted();
  workbenchTabs().getState().openFileTab("/作業/プロジェクト/メモ");
  spacesStore().getState().hydrate([space("default", "既定"), space("b", "ビルド")], "default", {});
  spaceSwitcherStore.setState({ open: true });
  return <SpaceSwitcher actions={localSpaceActions("/ホーム")} onCloseTab={() => {}} overviewBinding={null} />;
}

const noop = () => {};
const CASES: Array<{ name: string; render: () => ReactNode; after?: () => void; alwaysEnglish?: boolean }> = [
  {
    name: "space switcher with its row buttons, an empty space and the rename field",
    render: spaceSwitcher,
    after: () => {
      const rows = [...document.querySelectorAll<HTMLElement>('[data-testid="space-row"]')];
      // Expand the second (empty) space, then rename the first.
      act(() => rows[1]!.querySelector("button")!.click());
      const rename = rows[0]!.querySelectorAll("button")[1]!;
      act(() => rename.click());
    },
  },
  {
    name: "new file dialog and its validation message",
    render: () => <NewFileDialog open onOpenChange={noop} root={null} createFile={async () => {}} onCreated={noop} />,
    after: () => {
      const form = document.querySelector("form")!;
      act(() => form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    },
  },
  {
    name: "update dialog: an update to install",
    alwaysEnglish: true,
    render: () => <UpdateDialogView status={{ kind: "available", update: { version: "2.0.0", body: "" } }} install={noop} dismiss={noop} />,
  },
  {
    name: "update dialog: a release to install by hand",
    alwaysEnglish: true,
    render: () => (
      <UpdateDialogView
        status={{ kind: "manual-available", info: { version: "2.0.0", currentVersion: "1.0.0", body: "" } }}
        install={noop}
        dismiss={noop}
      />
    ),
  },
  {
    name: "update dialog: downloading",
    alwaysEnglish: true,
    render: () => <UpdateDialogView status={{ kind: "downloading", downloaded: 1_048_576, contentLength: 2_097_152 }} install={noop} dismiss={noop} />,
  },
  {
    name: "update dialog: ready",
    alwaysEnglish: true,
    render: () => <UpdateDialogView status={{ kind: "ready" }} install={noop} dismiss={noop} />,
  },
  { name: "window buttons", render: () => <WindowControls /> },
  {
    name: "quick tab switcher",
    render: () => {
      workbenchTabs().setState(initialCore("/作業", false));
      const first = workbenchTabs().getState().tabs[0]!.id;
      const second = workbenchTabs().getState().openFileTab("/作業/メモ");
      quickSwitchStore.setState({ session: { order: [first, second], index: 1 } });
      return <QuickTabSwitcher />;
    },
  },
];

const dom = setupReactRoot();
beforeEach(() => {
  spacesStore().setState({ spaces: [], activeId: null });
});
afterEach(() => {
  act(() => {
    spaceSwitcherStore.setState({ open: false });
    quickSwitchStore.setState({ session: null });
    dom.root.render(null);
  });
  prefsStore.setState({ uiLanguage: "en" });
});

describe.each(CASES)("$name", ({ render, after, alwaysEnglish = false }) => {
  it.each([
    ["ja", false],
    ["en", true],
  ] as const)("under %s", async (language, english) => {
    prefsStore.setState({ uiLanguage: language });
    await act(async () => dom.root.render(render()));
    after?.();
    const words = englishWords();
    if (english || alwaysEnglish) expect(words).not.toEqual([]);
    else expect(words).toEqual([]);
  });
});

it("names the new file dialog's refusals and the palette's current space and tab in the UI language", () => {
  prefsStore.setState({ uiLanguage: "ja" });
  expect(newFilePath("/w", " ")).toEqual({ error: "名前を入力してください" });
  expect(newFilePath("/w", "../x")).toEqual({ error: "相対パスで指定してください" });
  expect(newFilePath(null, "a.ts")).toEqual({ error: "ワークスペースのルートがありません" });

  const [current] = spaceSwitchActions([space("a", "既定")], "a", noop, (name) => name);
  const [tab] = tabSwitchActions(initialCore("/作業", false).tabs, 1, noop);
  for (const reason of [current?.palette?.disabledReason?.(), tab?.palette?.disabledReason?.()]) {
    expect(typeof reason).toBe("string");
    expect(translate("ja", reason as string)).not.toBe(translate("en", reason as string));
  }
});
