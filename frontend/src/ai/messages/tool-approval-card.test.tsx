import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { PREFS_FILE } from "../../lib/prefs/schema";
import { settle, sharedNative } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { lineCount, ToolApprovalCard } from "./tool-approval-card";
import type { ToolPart } from "./tools";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const dom = setupReactRoot();
beforeEach(() => sharedNative.reset());

const part = (name: string, input: Record<string, unknown>, id = "ap-1") =>
  ({ type: `tool-${name}`, toolCallId: "c-1", state: "approval-requested", input, approval: { id } }) as unknown as ToolPart;

function show(name: string, input: Record<string, unknown>, onRespond = vi.fn()) {
  act(() => dom.root.render(<ToolApprovalCard part={part(name, input)} toolName={name} onRespond={onRespond} />));
  return onRespond;
}

const text = () => dom.container.textContent ?? "";
const button = (label: string) => Array.from(dom.container.querySelectorAll("button")).find((b) => b.textContent === label);

describe("ToolApprovalCard", () => {
  it.each([
    ["write_file", { path: "/w/a.ts", content: "x" }, ["Tavro wants to create a file", "/w/a.ts", "1 line · review in the diff tab"]],
    ["write_file", { path: "/w/a.ts", content: "" }, ["0 lines · review in the diff tab"]],
    ["edit", { path: "/w/a.ts", old_string: "a", new_string: "b" }, ["Tavro wants to edit a file", "−1 / +1 line · review in the diff tab"]],
    ["edit", { path: "/w/a.ts", old_string: "a", new_string: "b\nc", replace_all: true }, ["/w/a.ts · replace all", "−1 / +2 lines"]],
    ["multi_edit", { path: "/w/a.ts", edits: [{}, {}, {}] }, ["Tavro wants to edit a file", "3 edits · review in the diff tab"]],
    ["multi_edit", { path: "/w/a.ts", edits: [{}] }, ["1 edit · review in the diff tab"]],
    ["create_directory", { path: "/w/new" }, ["Tavro wants to create a folder", "/w/new"]],
    ["bash_run", { command: "make test", cwd: "/w" }, ["Tavro wants to run a command", "/w", "make test"]],
    ["bash_background", { command: "npm run dev" }, ["Tavro wants to run a command in the background", "npm run dev"]],
    ["send_to_agent", { leaf_id: "L1", text: "go" }, ["Tavro wants to use send_to_agent", '"leaf_id": "L1"']],
  ])("%s shows %j", (name, input, texts) => {
    show(name, input);
    for (const t of texts) expect(text()).toContain(t);
  });

  it.each([
    ["edit", true],
    ["create_directory", true],
    ["bash_run", false],
    ["spawn_coding_agent", false],
  ])("%s offers Always allow this: %s", (name, offered) => {
    show(name, { path: "/w/a" });
    expect(button("Always allow this") !== undefined).toBe(offered);
  });

  it("Always allow this adds the tool to the list, then approves", async () => {
    const onRespond = show("edit", { path: "/w/a.ts", old_string: "a", new_string: "b" });
    expect(button("Always allow this")!.getAttribute("title")).toBe('Tavro stops asking before it does "Edit file"');
    await act(async () => {
      button("Always allow this")!.click();
      await settle();
    });
    expect(sharedNative.disk(PREFS_FILE).aiAlwaysAllowTools).toEqual(["edit"]);
    expect(onRespond.mock.calls).toEqual([[true]]);
  });

  it("answers once: Don't allow, then nothing more", () => {
    const onRespond = show("write_file", { path: "/w/a.ts", content: "x" });
    act(() => button("Don't allow")!.click());
    act(() => button("Allow")!.click());
    expect(onRespond.mock.calls).toEqual([[false]]);
  });

  it("is not redrawn for a new part object of the same approval", () => {
    const onRespond = vi.fn();
    act(() => dom.root.render(<ToolApprovalCard part={part("write_file", { path: "/w/a.ts", content: "x" })} toolName="write_file" onRespond={onRespond} />));
    act(() => dom.root.render(<ToolApprovalCard part={part("write_file", { path: "/w/b.ts", content: "x" })} toolName="write_file" onRespond={onRespond} />));
    expect(text()).toContain("/w/a.ts");
    act(() => dom.root.render(<ToolApprovalCard part={part("write_file", { path: "/w/b.ts", content: "x" }, "ap-2")} toolName="write_file" onRespond={onRespond} />));
    expect(text()).toContain("/w/b.ts");
  });

  it.each([
    ["", 0],
    ["a", 1],
    ["a\n", 1],
    ["a\nb", 2],
    ["a\n\n", 2],
  ])("lineCount(%j) = %d", (t, n) => expect(lineCount(t)).toBe(n));
});
