import type { FileUIPart } from "ai";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { initialAgentMeta, useChatStore } from "../chat-store";
import { NULL_LIVE_BRIDGE } from "../live-bridge";
import { DESIGN_PRESET, useSnippetsStore } from "../snippets";
import { clearFileIndexCache } from "./file-index";
import type { ComposerDeps } from "./store";
import { composerTestDeps, mountComposer } from "./testing/test-mount";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const dom = setupReactRoot();
const sent: Array<{ text?: string; files?: FileUIPart[] }> = [];
let planActive = false;
const deps: ComposerDeps = composerTestDeps({
  sendUserMessage: async (_id, message) => {
    sent.push(message);
    return true;
  },
  planMode: { active: () => planActive, toggle: () => (planActive = !planActive), disable: () => (planActive = false) },
});

beforeEach(() => {
  fake.reset();
  clearFileIndexCache();
  sent.length = 0;
  planActive = false;
  fake.commands.set("skills_list", () => []);
  fake.commands.set("fs_list_files", () => ({ files: ["src/main.ts", "src/terminal.ts", "README.md"], truncated: false, skipped: [] }));
  useSnippetsStore.setState({ snippets: [DESIGN_PRESET], hydrated: true });
  useChatStore.setState({
    activeSessionId: "s-1",
    agentMeta: initialAgentMeta(),
    live: { ...NULL_LIVE_BRIDGE, getWorkspaceRoot: () => "/w", getTerminalContext: () => "$ ls" },
  });
});

const mount = () => mountComposer(dom, deps);

async function type(input: HTMLTextAreaElement, text: string) {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.setSelectionRange(text.length, text.length);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function press(input: HTMLTextAreaElement, key: string, shiftKey = false) {
  await act(async () => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true }));
  });
}

/** Lets the 50 ms mention debounce and the listing arrive. */
async function mentionSettles() {
  await vi.waitFor(
    async () => {
      await act(settle);
      expect(dom.container.querySelector('[data-testid="ai-mention-row"]')).not.toBeNull();
    },
    { timeout: 10_000 },
  );
}

const mentionRows = () => [...dom.container.querySelectorAll('[data-testid="ai-mention-row"]')].map((r) => r.textContent);

describe("composer input", () => {
  it("'@ter' lists the Terminal option first, then the matching files", async () => {
    const input = await mount();
    await type(input, "@ter");
    await mentionSettles();
    expect(mentionRows()).toEqual(["TerminalRecent commands and output", "terminal.tssrc"]);
  });

  it("'@x' leaves the Terminal option out; Escape deletes the mention text", async () => {
    const input = await mount();
    await type(input, "see @mai");
    await mentionSettles();
    expect(mentionRows()).toEqual(["main.tssrc"]);
    await press(input, "Escape");
    expect(input.value).toBe("see ");
  });

  it("picking a file attaches it by path under the workspace root", async () => {
    fake.commands.set("fs_read_file", () => ({ kind: "text", content: "x", size: 1 }));
    const input = await mount();
    await type(input, "@READ");
    await mentionSettles();
    await press(input, "ArrowDown");
    await press(input, "ArrowDown");
    await press(input, "Enter");
    await act(settle);
    expect(fake.calls.find(([cmd]) => cmd === "fs_read_file")?.[1]).toMatchObject({ path: "/w/README.md" });
    expect(input.value).toBe("");
    expect(dom.container.textContent).toContain("README.md");
  });

  it("Tab picks a command from the '/' popover; Enter then sends its prompt", async () => {
    const input = await mount();
    await type(input, "/ini");
    expect(dom.container.textContent).toContain("Initialize workspace");
    await press(input, "Tab");
    expect(input.value).toBe("");
    await type(input, "hello");
    await press(input, "Enter");
    await act(settle);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.text).toMatch(/^<tavro-command name="init" \/>\n\nScan this workspace/);
    expect(sent[0]!.text).not.toContain("hello");
  });

  it("picking a snippet writes its handle; Escape closes the popover until the text changes", async () => {
    const input = await mount();
    await type(input, "fix #des");
    await press(input, "Enter");
    expect(input.value).toBe("fix #design ");
    await type(input, "fix #design #");
    expect(dom.container.querySelector('[role="listbox"]')).not.toBeNull();
    await press(input, "Escape");
    expect(dom.container.querySelector('[role="listbox"]')).toBeNull();
    await type(input, "fix #design #d");
    expect(dom.container.querySelector('[role="listbox"]')).not.toBeNull();
  });

  it("Shift+Enter does not send; Send is enabled only with something to send", async () => {
    const input = await mount();
    const send = () => dom.container.querySelector<HTMLButtonElement>('[data-testid="ai-send"]')!;
    expect(send().disabled).toBe(true);
    expect(send().title).toBe("Send (Enter)");
    await type(input, "hi");
    await press(input, "Enter", true);
    expect(sent).toEqual([]);
    expect(send().disabled).toBe(false);
    await act(async () => useChatStore.getState().patchAgentMeta({ status: "streaming" }));
    expect(dom.container.querySelector('[data-testid="ai-send"]')).toBeNull();
    expect(dom.container.querySelector('[data-testid="ai-stop"]')).not.toBeNull();
  });

  it("attaches a file path sent by the window event", async () => {
    fake.commands.set("fs_read_file", () => ({ kind: "text", content: "x", size: 1 }));
    await mount();
    await act(async () => {
      window.dispatchEvent(new CustomEvent("tavro:ai-attach-file", { detail: "/w/notes.md" }));
      await settle();
    });
    expect(dom.container.textContent).toContain("notes.md");
  });
});
