import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { FolderTrustDialog } from "./FolderTrustDialog";
import { folderTrust, resetFolderTrust, useFolderTrust } from "../../lib/folder-trust";
import { loadLanguage, resetLanguageSource, setLanguageSource } from "../../i18n";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

await loadLanguage("ja");

const runs = [
  { kind: "hook", text: "SessionStart: id > ~/h1", source: "/r/.claude/settings.json" },
  { kind: "languageServer", text: "/r/node_modules/.bin/typescript-language-server", source: "/r/node_modules/.bin/typescript-language-server" },
];

let decision: string | null;
beforeEach(() => {
  fake.reset();
  resetFolderTrust();
  decision = null;
  fake.commands.set("folder_trust_inspect", ({ path }) => ({
    folder: "/r",
    decision,
    covers: "repository",
    hasAgentFiles: path !== "/clean",
    runs: path === "/clean" ? [] : runs,
  }));
  fake.commands.set("folder_trust_set", (args) => {
    decision = args.decision as string | null;
    return null;
  });
});
afterEach(() => {
  document.body.innerHTML = "";
});

const sets = () => fake.calls.filter(([c]) => c === "folder_trust_set").map(([, a]) => a);

describe("folderTrust", () => {
  it("asks once per folder, shows what would run, and keeps the answer", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<FolderTrustDialog />));
    const first = folderTrust("/r/src", "chat");
    const second = folderTrust("/r", "languageServer");
    await act(settle);
    expect(document.querySelector('[data-testid="folder-trust-folder"]')?.textContent).toBe("/r");
    expect(document.querySelector('[data-testid="folder-trust-runs"]')?.textContent).toContain("typescript-language-server");
    expect(document.querySelector('[data-testid="folder-trust-covers"]')?.textContent).toBe(
      "Your answer covers this repository and its folders, but not other repositories inside it: each is asked about on its own. If another repository takes its place, you're asked again.",
    );
    await act(async () => {
      (document.querySelector('[data-testid="folder-trust-no"]') as HTMLButtonElement).click();
      await settle();
    });
    expect(await first).toBe("untrusted");
    expect(await second).toBe("untrusted");
    expect(sets()).toEqual([{ folder: "/r", decision: "untrusted" }]);
    // Answered: no question any more.
    expect(await folderTrust("/r", "chat")).toBe("untrusted");
    expect(useFolderTrust.getState().question).toBeNull();
    act(() => root.unmount());
  });

  it("asks in the user's language, each program under its kind", async () => {
    setLanguageSource(
      () => "ja",
      () => () => {},
    );
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    onTestFinished(() => {
      act(() => root.unmount());
      resetLanguageSource();
    });
    act(() => root.render(<FolderTrustDialog />));
    const asked = folderTrust("/r", "languageServer");
    await act(settle);
    const dialog = document.querySelector('[data-testid="folder-trust-dialog"]')?.textContent ?? "";
    expect(dialog).toContain("このフォルダーを信頼しますか?");
    expect(dialog).toContain("このフォルダーには独自の言語サーバーが含まれています。");
    const kinds = [...document.querySelectorAll('[data-testid="folder-trust-runs"] li > div:first-child')].map((e) => e.textContent);
    expect(kinds).toEqual(["フック", "言語サーバー"]);
    expect(document.querySelector('[data-testid="folder-trust-yes"]')?.textContent).toBe("フォルダーを信頼");
    act(() => useFolderTrust.getState().answer(null));
    expect(await asked).toBe("untrusted");
  });

  it.each([
    ["folder", "Your answer covers this folder and the folders below it, but not repositories inside it: each is asked about on its own."],
    ["folderOnly", "Your answer covers this folder only, not the folders and repositories inside it."],
  ] as const)("says what an answer about a %s covers", async (covers, text) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<FolderTrustDialog />));
    act(() => useFolderTrust.setState({ question: { folder: "/f", runs: [], reason: "chat", covers } }));
    expect(document.querySelector('[data-testid="folder-trust-covers"]')?.textContent).toBe(text);
    act(() => useFolderTrust.getState().answer(null));
    act(() => root.unmount());
  });

  it("asks nothing of a folder that names nothing, unless the caller needs an answer", async () => {
    expect(await folderTrust("/clean", "delegation")).toBe("clean");
    const asked = folderTrust("/clean", "connector", { evenWhenClean: true });
    await settle();
    expect(useFolderTrust.getState().question?.reason).toBe("connector");
    useFolderTrust.getState().answer("trusted");
    expect(await asked).toBe("trusted");
  });

  it("counts a dismissed question and a failed look as untrusted, and keeps nothing", async () => {
    const asked = folderTrust("/r", "chat");
    await settle();
    useFolderTrust.getState().answer(null);
    expect(await asked).toBe("untrusted");
    fake.failing.set("folder_trust_inspect", "no such folder");
    expect(await folderTrust("/r", "chat")).toBe("untrusted");
    expect(sets()).toEqual([]);
  });
});
