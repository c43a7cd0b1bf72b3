// The status bar's agent chip: a failed turn shows its one-line summary, and the hover text says
// the same in full, never the error's raw text with the code it travels with.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const { AgentActivityChip } = await import("./ai-host");
const { useChatStore } = await import("../ai/chat-store");

const dom = setupReactRoot();

const LONG = `The request failed because ${"the upstream service kept closing the connection ".repeat(4)}\nsee the log`;

describe("the agent chip", () => {
  beforeEach(() => {
    useChatStore.setState({ claudeCodeAvailable: true });
    useChatStore.getState().resetAgentMeta();
  });

  it.each([
    ["not signed in", "CLAUDE_AUTH_REQUIRED: Not logged in · Please run /login", "Claude Code is not signed in"],
    ["a refused key", "The API key in ANTHROPIC_API_KEY was refused. Check it, or remove it to sign in.", "Claude Code's API key (ANTHROPIC_API_KEY) was refused"],
    ["a long failure", LONG, `${LONG.split("\n")[0]!.trim().slice(0, 119)}…`],
    ["no words at all", "", "Error"],
  ])("after a failure (%s) shows its summary and says the same on hover", async (_what, error, shown) => {
    useChatStore.getState().patchAgentMeta({ status: "error", error });
    await act(async () => dom.root.render(<AgentActivityChip />));
    const chip = dom.container.querySelector('[data-testid="agent-activity-chip"]')!;
    const text = chip.querySelector("span")!;
    expect(chip.getAttribute("data-state")).toBe("error");
    expect(text.textContent).toBe(shown);
    expect(text.getAttribute("title")).toBe(shown);
    expect(chip.outerHTML).not.toContain("CLAUDE_AUTH_REQUIRED");
  });

  it("while the agent works shows its step, with no hover text of its own", async () => {
    useChatStore.getState().patchAgentMeta({ status: "streaming", step: "Reading files" });
    await act(async () => dom.root.render(<AgentActivityChip />));
    const text = dom.container.querySelector('[data-testid="agent-activity-chip"] span:not([role])')!;
    expect(text.textContent).toBe("Reading files");
    expect(text.hasAttribute("title")).toBe(false);
  });
});
