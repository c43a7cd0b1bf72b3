import { beforeEach, describe, expect, it, vi } from "vitest";
import { native } from "./native";
import { sharedNative as fake } from "./testing/fake-native";
import { LOCAL_WORKSPACE_ENV, workspaceStore } from "./workspace-store";

vi.mock("../ipc", () => import("./testing/mock-ipc"));

beforeEach(() => {
  fake.clearCommands();
  workspaceStore.setState({ env: LOCAL_WORKSPACE_ENV });
});

const local = { kind: "local" };

/** The last call as it crossed the wire: name, then the keys in the order they were sent. */
function lastCall(): [string, Array<[string, unknown]>] {
  const call = fake.calls.at(-1);
  if (!call) throw new Error("no call");
  return [call[0], Object.entries(call[1])];
}

describe("native wrappers", () => {
  it.each<[string, () => Promise<unknown>, string, Array<[string, unknown]>]>([
    ["workspaceCurrentDir", () => native.workspaceCurrentDir(), "workspace_current_dir", []],
    [
      "claudeMcpAdd sends the input as it is",
      () => native.claudeMcpAdd({ input: { name: "n", kind: "remote", value: "https://x", scope: "user" } }),
      "claude_mcp_add",
      [["input", { name: "n", kind: "remote", value: "https://x", scope: "user" }]],
    ],
    ["agentHooksStatus", () => native.agentHooksStatus({ agent: "codex" }), "agent_hooks_status", [["agent", "codex"]]],
    [
      "shellRunCommand with the current workspace",
      () => native.shellRunCommand({ command: "prettier --write a.ts", cwd: "/w", timeoutSecs: 20 }),
      "shell_run_command",
      [["command", "prettier --write a.ts"], ["cwd", "/w"], ["timeoutSecs", 20], ["workspace", local]],
    ],
    ["claudeLoginCancel", () => native.claudeLoginCancel(), "claude_login_cancel", []],
    [
      "fsReadDir",
      () => native.fsReadDir({ path: "/w", showHidden: false }),
      "fs_read_dir",
      [["path", "/w"], ["showHidden", false], ["workspace", local]],
    ],
    [
      "fsWriteFile",
      () => native.fsWriteFile({ path: "/w/a", content: "x" }),
      "fs_write_file",
      [["path", "/w/a"], ["content", "x"], ["workspace", local]],
    ],
    [
      "fsGrep with only pattern and root",
      () => native.fsGrep({ pattern: "p", root: "/w" }),
      "fs_grep",
      [["pattern", "p"], ["root", "/w"], ["workspace", local]],
    ],
    [
      "fsGrep with options",
      () => native.fsGrep({ pattern: "p", root: "/w", glob: "*.ts", caseInsensitive: false, maxResults: 0 }),
      "fs_grep",
      [["pattern", "p"], ["root", "/w"], ["glob", "*.ts"], ["caseInsensitive", false], ["maxResults", 0], ["workspace", local]],
    ],
    [
      "gitLog with only the root",
      () => native.gitLog({ repoRoot: "/r" }),
      "git_log",
      [["repoRoot", "/r"], ["workspace", local]],
    ],
    [
      "gitLog with options",
      () => native.gitLog({ repoRoot: "/r", limit: 50, fromSha: "abc", skip: 30 }),
      "git_log",
      [["repoRoot", "/r"], ["limit", 50], ["fromSha", "abc"], ["skip", 30], ["workspace", local]],
    ],
    ["shellSessionClose", () => native.shellSessionClose({ id: 3 }), "shell_session_close", [["id", 3]]],
    ["lspDetect without a project", () => native.lspDetect({ command: "clangd", root: null }), "lsp_detect", [["command", "clangd"], ["root", null]]],
    ["ptyResize", () => native.ptyResize({ id: 2, cols: 100, rows: 30 }), "pty_resize", [["id", 2], ["cols", 100], ["rows", 30]]],
    ["shellBgLogs", () => native.shellBgLogs({ handle: 4, sinceOffset: null }), "shell_bg_logs", [["handle", 4], ["sinceOffset", null]]],
    [
      "a workspace the caller names is sent as it is",
      () => native.gitStatus({ repoRoot: "/r", workspace: { kind: "wsl", distro: "Debian" } }),
      "git_status",
      [["repoRoot", "/r"], ["workspace", { kind: "wsl", distro: "Debian" }]],
    ],
    [
      "gitDiff of the whole tree",
      () => native.gitDiff({ repoRoot: "/r", path: null, staged: true }),
      "git_diff",
      [["repoRoot", "/r"], ["path", null], ["staged", true], ["workspace", local]],
    ],
  ])("%s sends the right arguments", async (_, call, command, args) => {
    fake.commands.set(command, () => null);
    await call();
    expect(lastCall()).toEqual([command, args]);
  });

  it("reads the workspace when called: a call after a switch carries the new env", async () => {
    fake.commands.set("fs_canonicalize", () => "/w");
    const before = native.fsCanonicalize({ path: "/w" });
    workspaceStore.setState({ env: { kind: "wsl", distro: "Debian" } });
    const after = native.fsCanonicalize({ path: "/w" });
    await Promise.all([before, after]);
    const sent = fake.calls.filter(([cmd]) => cmd === "fs_canonicalize").map(([, a]) => a.workspace);
    expect(sent).toEqual([local, { kind: "wsl", distro: "Debian" }]);
  });

  it("passes replies and rejections through unchanged", async () => {
    const reply = { kind: "text", content: "hi", size: 2 };
    fake.commands.set("fs_read_file", () => reply);
    await expect(native.fsReadFile({ path: "/a" })).resolves.toEqual(reply);
    fake.commands.clear();
    fake.failing.set("fs_read_file", "No such file or directory (os error 2)");
    await expect(native.fsReadFile({ path: "/a" })).rejects.toBe("No such file or directory (os error 2)");
  });
});
