// AI diff tabs: the counts, the diff each waiting file change proposes, the tabs following the
// approvals of a chat, and the header's answer.
import type { UIMessage } from "ai";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { createWorkbenchStore } from "../../workbench/model/store";
import type { AiDiffTab } from "../../panes/types";
import { setupReactRoot } from "../../test/react-root";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("../../editor/use-editor-theme", () => ({ useEditorThemeExt: () => [] }));
// The path, guard and edit helpers belong to the file tools; these stand-ins follow their rules.
vi.mock("../agent/paths", () => ({
  resolveToolPath: (path: string, cwd: string | null, home: string | null = null) =>
    path.startsWith("/") ? { path } : path.startsWith("~/") && home ? { path: `${home}/${path.slice(2)}` } : cwd ? { path: `${cwd}/${path}` } : { error: "no cwd" },
  homeFolder: async () => "/home/u",
}));
const refused = vi.hoisted(() => new Set<string>());
vi.mock("../agent/guards", () => ({
  checkReadPath: (path: string) => (refused.has(path) ? { ok: false, reason: "Refused" } : { ok: true }),
  guardedCanonicalWrite: async (path: string, canonicalize: (p: string) => Promise<string>) => {
    try {
      return { ok: true, canonical: await canonicalize(path) };
    } catch {
      return { ok: true, canonical: path };
    }
  },
}));
vi.mock("../agent/edit-engine", () => ({
  applyEditsToText: (text: string, edits: { old_string: string; new_string: string }[]) => {
    let buf = text;
    for (const e of edits) {
      const at = buf.indexOf(e.old_string);
      if (e.old_string === "" || e.old_string === e.new_string || at < 0 || buf.indexOf(e.old_string, at + 1) >= 0) return { ok: false, error: "bad edit" };
      buf = buf.slice(0, at) + e.new_string + buf.slice(at + e.old_string.length);
    }
    return { ok: true, text: buf, replacements: edits.length };
  },
}));

const { diffCounts, rangeLines } = await import("./diff-counts");
const { fileChangeParts, proposeDiff } = await import("./diff-tabs");
const { useAiDiffTabs } = await import("./use-diff-tabs");
const { AiDiffStack } = await import("./AiDiffStack");
const { useChatStore } = await import("../chat-store");

const dom = setupReactRoot();

beforeEach(() => {
  native.reset();
  refused.clear();
});

type State = "approval-requested" | "approval-responded" | "output-available" | "output-denied";

function part(tool: string, id: string, input: Record<string, unknown>, state: State = "approval-requested", approved?: boolean) {
  const approval = approved === undefined ? { id } : { id, approved };
  return { type: `tool-${tool}`, toolCallId: `call-${id}`, state, input, approval };
}

const reply = (...parts: unknown[]): UIMessage[] => [{ id: "m1", role: "assistant", parts: parts as UIMessage["parts"] }];

function files(map: Record<string, string>) {
  native.commands.set("fs_read_file", (args) => {
    const content = map[args.path as string];
    if (content === undefined) throw new Error(`failed to open ${String(args.path)}: No such file or directory (os error 2)`);
    return { kind: "text", content, size: content.length };
  });
}

const readVia = async (path: string) => {
  const r = await native.call<{ kind: "text"; content: string }>("fs_read_file", { path });
  return r;
};

describe("counts", () => {
  it.each([
    ["", 0],
    ["a", 1],
    ["a\n", 1],
    ["a\nb", 2],
    ["a\nb\n", 2],
    ["\n", 1],
  ])("a range %j covers %i lines", (text, n) => {
    expect(rangeLines(text)).toBe(n);
  });

  it.each([
    ["one line changed", "a\nb\nc\n", "a\nB\nc\n", 1, 1],
    ["a new file", "", "x\ny\n", 2, 0],
    ["lines removed", "a\nb\nc\nd\n", "a\nd\n", 0, 2],
    ["nothing changed", "same\n", "same\n", 0, 0],
  ])("%s", (_name, a, b, added, removed) => {
    expect(diffCounts(a, b)).toEqual({ added, removed });
  });
});

describe("the diff a change proposes", () => {
  const one = (p: ReturnType<typeof part>) => fileChangeParts(reply(p))[0]!;

  it("write_file of a missing file is a new file against an empty original, resolved against the cwd", async () => {
    files({});
    const spec = await proposeDiff(one(part("write_file", "a1", { path: "src/n.ts", content: "x\n" })), "/p", readVia);
    expect(spec).toEqual({ path: "/p/src/n.ts", originalContent: "", proposedContent: "x\n", approvalId: "a1", isNewFile: true });
  });

  it("names the file the write will touch: ~ is the home folder, a link its target", async () => {
    files({ "/real/a.ts": "old\n" });
    const home = await proposeDiff(one(part("write_file", "a1", { path: "~/notes.md", content: "x" })), "/p", readVia, { home: "/home/u" });
    expect(home?.path).toBe("/home/u/notes.md");
    const canonicalize = async (p: string) => {
      if (p === "/p/link.ts") return "/real/a.ts";
      throw new Error("missing");
    };
    const linked = await proposeDiff(one(part("write_file", "a1", { path: "link.ts", content: "new\n" })), "/p", readVia, { canonicalize });
    expect(linked).toMatchObject({ path: "/real/a.ts", originalContent: "old\n" });
  });

  it("write_file over an existing file shows the file as it is", async () => {
    files({ "/p/a.ts": "old\n" });
    const spec = await proposeDiff(one(part("write_file", "a1", { path: "/p/a.ts", content: "new\n" })), null, readVia);
    expect(spec).toMatchObject({ originalContent: "old\n", proposedContent: "new\n", isNewFile: false });
  });

  it("a path the guard refuses is diffed against an empty original, not as a new file", async () => {
    files({ "/p/.env": "SECRET=1" });
    refused.add("/p/.env");
    const spec = await proposeDiff(one(part("write_file", "a1", { path: "/p/.env", content: "x" })), null, readVia);
    expect(spec).toMatchObject({ originalContent: "", isNewFile: false });
    expect(native.calls.some(([c]) => c === "fs_read_file")).toBe(false);
  });

  it("edit and multi_edit apply their edits; empty multi_edit edits are dropped first", async () => {
    files({ "/p/a.ts": "let a = 1;\nlet b = 2;\n" });
    const edit = await proposeDiff(one(part("edit", "e1", { path: "/p/a.ts", old_string: "a = 1", new_string: "a = 10" })), null, readVia);
    expect(edit?.proposedContent).toBe("let a = 10;\nlet b = 2;\n");
    const multi = part("multi_edit", "e2", {
      path: "/p/a.ts",
      edits: [
        { old_string: "", new_string: "ignored" },
        { old_string: "b = 2", new_string: "b = 3" },
      ],
    });
    expect((await proposeDiff(one(multi), null, readVia))?.proposedContent).toBe("let a = 1;\nlet b = 3;\n");
  });

  it.each([
    ["a non-unique edit", part("edit", "e1", { path: "/p/a.ts", old_string: "let", new_string: "const" })],
    ["a missing string", part("edit", "e1", { path: "/p/a.ts", old_string: "zzz", new_string: "y" })],
    ["a multi_edit of empty strings only", part("multi_edit", "e1", { path: "/p/a.ts", edits: [{ old_string: "", new_string: "y" }] })],
    ["an edit of a missing file", part("edit", "e1", { path: "/p/none.ts", old_string: "a", new_string: "b" })],
  ])("%s opens no tab", async (_name, p) => {
    files({ "/p/a.ts": "let a;\nlet b;\n" });
    expect(await proposeDiff(one(p), null, readVia)).toBeNull();
  });
});

describe("diff tabs follow the approvals", () => {
  function Harness({ messages, store }: { messages: UIMessage[]; store: ReturnType<typeof createWorkbenchStore> }) {
    useAiDiffTabs(messages, {
      openAiDiffTab: (spec) => store.getState().openAiDiffTab(spec),
      closeAiDiffTab: (id) => store.getState().closeAiDiffTab(id),
      setAiDiffStatus: (id, status) => store.getState().setAiDiffStatus(id, status),
    });
    return null;
  }
  const diffTabs = (store: ReturnType<typeof createWorkbenchStore>) => store.getState().tabs.filter((t): t is AiDiffTab => t.kind === "ai-diff");
  const write = (state: State, approved?: boolean) => part("write_file", "w1", { path: "/p/a.ts", content: "new\n" }, state, approved);

  it("opens a tab per waiting change and closes it once the change is answered", async () => {
    files({ "/p/a.ts": "old\n" });
    const store = createWorkbenchStore({ initialCwd: "/p" });
    const edit = part("edit", "e1", { path: "/p/a.ts", old_string: "o", new_string: "x" }, "approval-requested");
    await act(async () => dom.root.render(<Harness store={store} messages={reply(write("approval-requested"), edit)} />));
    await vi.waitFor(() => expect(diffTabs(store).map((t) => t.approvalId)).toEqual(["w1", "e1"]));
    expect(diffTabs(store)[0]).toMatchObject({ title: "a.ts (AI diff)", status: "pending", proposedContent: "new\n" });

    await act(async () => dom.root.render(<Harness store={store} messages={reply(write("approval-responded", true), edit)} />));
    expect(diffTabs(store).map((t) => t.approvalId)).toEqual(["e1"]);
    // The same signature again opens nothing anew.
    await act(async () => dom.root.render(<Harness store={store} messages={reply(write("output-available", true), edit)} />));
    expect(diffTabs(store).map((t) => t.approvalId)).toEqual(["e1"]);
  });

  it("the only tab of its space stays, saying applied or rejected", async () => {
    files({ "/p/a.ts": "old\n", "/p/b.ts": "b\n" });
    const store = createWorkbenchStore({ initialCwd: "/p" });
    const other = part("write_file", "w2", { path: "/p/b.ts", content: "c\n" });
    await act(async () => dom.root.render(<Harness store={store} messages={reply(write("approval-requested"), other)} />));
    await vi.waitFor(() => expect(diffTabs(store)).toHaveLength(2));
    for (const t of diffTabs(store)) store.getState().moveTabToSpace(t.id, `alone-${t.approvalId}`);

    const answered = reply(write("approval-responded", true), part("write_file", "w2", { path: "/p/b.ts", content: "c\n" }, "approval-responded", false));
    await act(async () => dom.root.render(<Harness store={store} messages={answered} />));
    expect(diffTabs(store).map((t) => [t.approvalId, t.status])).toEqual([
      ["w1", "approved"],
      ["w2", "rejected"],
    ]);
  });
});

describe("AiDiffStack", () => {
  it("shows the header of the active tab and answers the approval from it", async () => {
    const answers: [string, boolean][] = [];
    useChatStore.getState().setApprovalResponder((id, approved) => answers.push([id, approved]));
    const tab: AiDiffTab = {
      id: 7,
      kind: "ai-diff",
      spaceId: "default",
      title: "n.ts (AI diff)",
      path: "/p/src/n.ts",
      originalContent: "",
      proposedContent: "a\nb\n",
      approvalId: "w1",
      status: "pending",
      isNewFile: true,
    };
    const respond = (approved: boolean) => (id: string) => useChatStore.getState().respondToApproval(id, approved);
    const render = (t: AiDiffTab) => <AiDiffStack tabs={[t]} activeId={7} onAccept={respond(true)} onReject={respond(false)} />;
    await act(async () => dom.root.render(render(tab)));
    const q = (id: string) => dom.container.querySelector(`[data-testid="${id}"]`);
    expect(q("ai-diff-status")?.textContent).toBe("Waiting for your OK");
    expect(q("ai-diff-new")?.textContent).toBe("New file");
    expect(q("ai-diff-counts")?.textContent).toBe("+2 \u22120");
    expect(q("ai-diff-view")?.querySelector(".cm-editor")).not.toBeNull();

    await act(async () => (q("ai-diff-accept") as HTMLButtonElement).click());
    expect(answers).toEqual([["w1", true]]);

    await act(async () => dom.root.render(render({ ...tab, status: "approved" })));
    expect(q("ai-diff-status")?.textContent).toBe("Applied");
    expect(q("ai-diff-accept")).toBeNull();
    useChatStore.getState().setApprovalResponder(null);
  });
});
