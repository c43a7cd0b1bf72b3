import { describe, expect, it } from "vitest";
import { cut, stepLabel, toolStepLabel } from "./step-labels";

describe("step labels", () => {
  const long = (n: number) => "a".repeat(n);
  it.each<[string, unknown, string]>([
    ["read_file", { path: "/w/src/main.ts" }, "Reading main.ts"],
    ["read_file", { path: "notes.md" }, "Reading notes.md"],
    ["read_file", { path: 42 }, "Reading "],
    ["list_directory", { path: "/w/src/" }, "Listing "],
    ["edit", { path: "a/b.ts" }, "Editing b.ts"],
    ["multi_edit", { path: "a/c.ts" }, "Editing c.ts"],
    ["write_file", { path: "x/new.ts" }, "Writing new.ts"],
    ["create_directory", { path: "x/dir" }, "Creating dir"],
    ["grep", { pattern: long(40) }, `Grepping ${long(40)}`],
    ["grep", { pattern: long(41) }, `Grepping ${long(39)}…`],
    ["glob", { pattern: "**/*.ts" }, "Globbing **/*.ts"],
    ["bash_run", { command: long(60) }, `Running ${long(60)}`],
    ["bash_run", { command: long(61) }, `Running ${long(59)}…`],
    ["bash_background", { command: "pnpm dev" }, "Spawning pnpm dev"],
    ["suggest_command", { command: long(70) }, `Suggesting ${long(59)}…`],
    ["bash_logs", {}, "Reading logs"],
    ["bash_list", {}, "Listing background processes"],
    ["bash_kill", { handle: 1 }, "Stopping background process"],
    ["todo_write", { todos: [{}, {}, {}] }, "Updating plan (3 items)"],
    ["todo_write", { todos: "x" }, "Updating plan (0 items)"],
    ["run_subagent", { type: "explore" }, "Spawning explore subagent"],
    ["run_subagent", {}, "Spawning subagent subagent"],
    ["open_preview", { url: "http://localhost" }, "Calling open_preview"],
    ["mystery", null, "Calling mystery"],
  ])("%s %j → %s", (name, input, label) => {
    expect(toolStepLabel(name, input)).toBe(label);
  });

  it("a step's label is its last tool call's, else Writing for text, else none", () => {
    const calls = [
      { toolName: "read_file", input: { path: "a.ts" } },
      { toolName: "bash_list", input: {} },
    ];
    expect(stepLabel({ toolCalls: calls, text: "x" })).toBe("Listing background processes");
    expect(stepLabel({ toolCalls: [], text: "hello" })).toBe("Writing");
    expect(stepLabel({ toolCalls: [], text: "" })).toBeNull();
  });

  it("cut keeps a text of n characters and shortens a longer one to n with the ellipsis", () => {
    expect(cut("abc", 3)).toBe("abc");
    expect(cut("abcd", 3)).toBe("ab…");
  });
});
