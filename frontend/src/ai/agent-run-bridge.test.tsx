import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";
import { pendingApprovals, runStatus } from "./active-run";
import { AgentRunBridge } from "./agent-run-bridge";
import { cachedChat, useChatStore } from "./chat-store";
import { getOrCreateChat } from "./runtime";
import { SESSIONS_FILE } from "./sessions";
import { agentStandIn, freshDock } from "./testing/agent-stand-in";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const dom = setupReactRoot();
const S = "s-1";

beforeEach(freshDock);

describe("run status", () => {
  const cliReply = { id: "a", role: "assistant" as const, metadata: { agent: "claude" }, parts: [{ type: "dynamic-tool" as const, toolName: "Bash", toolCallId: "t", state: "approval-requested" as const, input: {}, approval: { id: "r" } }] };
  it.each([
    ["a claude card while its turn runs", "streaming", 1, "awaiting-approval"],
    ["a claude card after its turn ended", "ready", 0, "idle"],
    ["a provider card after its reply", "ready", 1, "awaiting-approval"],
  ] as const)("%s", (name, status, pending, derived) => {
    const message = name.includes("provider") ? { ...cliReply, metadata: undefined } : cliReply;
    expect(pendingApprovals([message], status)).toBe(pending);
    expect(runStatus(pending, status)).toBe(derived);
  });
  it.each([
    ["submitted", "thinking"],
    ["streaming", "streaming"],
    ["error", "error"],
    ["ready", "idle"],
  ] as const)("%s reads as %s", (status, derived) => {
    expect(runStatus(0, status)).toBe(derived);
  });
});

describe("AgentRunBridge", () => {
  it("follows a turn: approval opens the dock, the answer goes to the agent, the messages are saved", async () => {
    sharedNative.commands.set("claude_chat_list", () => []);
    const standIn = agentStandIn([
      {
        events: [{ kind: "toolUse", id: "toolu_1", name: "Bash", input: { command: "ls" } }, { kind: "permission", requestId: "req-1", toolName: "Bash", input: {}, toolUseId: "toolu_1" }],
        end: "hold",
      },
    ]);
    await act(async () => dom.root.render(<AgentRunBridge />));
    // No chat is made before the dock is first opened; from then on the run is followed.
    expect(cachedChat(S)).toBeUndefined();
    await act(async () => useChatStore.getState().openMini());
    await act(async () => useChatStore.getState().closeMini());
    const chat = getOrCreateChat(S);
    await act(async () => void chat.sendMessage({ text: "list files" }));
    await vi.waitFor(() => expect(useChatStore.getState().agentMeta).toMatchObject({ status: "awaiting-approval", approvalsPending: 1 }));
    expect(useChatStore.getState().mini.open).toBe(true);

    await act(async () => useChatStore.getState().respondToApproval("req-1", true));
    expect(sharedNative.calls.find(([c]) => c === "claude_chat_permission")?.[1]).toEqual({ id: standIn.sends[0]?.id, requestId: "req-1", allow: true });
    await vi.waitFor(() => expect(useChatStore.getState().agentMeta.status).toBe("streaming"));

    await act(async () => {
      standIn.play([{ kind: "toolResult", tool_use_id: "toolu_1", output: "a.txt", is_error: false }, { kind: "done", session_id: "x", usage: null }]);
      standIn.release();
    });
    await vi.waitFor(() => expect(useChatStore.getState().agentMeta).toMatchObject({ status: "idle", step: null, error: null }));
    // idle flushes the pending write at once
    await vi.waitFor(() => expect(sharedNative.data(SESSIONS_FILE)[`messages:${S}`]).toHaveLength(2));
    expect(useChatStore.getState().sessions[0]?.title).toBe("list files");
    expect(sharedNative.calls.filter(([c]) => c === "claude_chat_list")).toHaveLength(1);
  });
});
