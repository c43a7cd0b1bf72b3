import { act, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ClaudeCodeStatus, ClaudeLoginEvent } from "../../lib/native";
import { prefsStore, setClaudeCliModel } from "../../lib/prefs";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { type ShownToast, toasts } from "../../lib/testing/mock-sonner";
import { setupReactRoot } from "../../test/react-root";
import { useChatStore } from "../chat-store";
import { NULL_LIVE_BRIDGE } from "../live-bridge";
import { CLAUDE_CODE_PAGE } from "./ClaudeAccountCard";
import { ClaudeAccountCard, ClaudeSignInCard, SignInCodeField, useClaudeLogin } from "./index";
import { typeValue } from "../../test/input";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("sonner", () => import("../../lib/testing/mock-sonner"));

const dom = setupReactRoot();

/** The native sign-in as the page sees it: each `claude_login` call waits until the test ends it. */
interface Login {
  send(event: ClaudeLoginEvent): void;
  resolve(): void;
  reject(text: string): void;
}
let logins: Login[];
let codes: string[];
let detections: number;
let status: ClaudeCodeStatus | null | "fail";

beforeEach(async () => {
  fake.reset();
  toasts.length = 0;
  logins = [];
  codes = [];
  detections = 0;
  status = null;
  fake.commands.set("claude_login", (args) => {
    let settleCall!: { resolve: (v: null) => void; reject: (e: string) => void };
    const answer = new Promise<null>((resolve, reject) => (settleCall = { resolve, reject }));
    logins.push({
      send: (event) => fake.send(args.onEvent, event),
      resolve: () => settleCall.resolve(null),
      reject: (text) => settleCall.reject(text),
    });
    return answer;
  });
  fake.commands.set("claude_login_submit_code", (args) => {
    codes.push(args.code as string);
    return null;
  });
  fake.commands.set("claude_code_detect", () => {
    detections++;
    if (status === "fail") throw "status run failed";
    return status;
  });
  await prefsStore.getState().init();
  await setClaudeCliModel("default");
  useChatStore.getState().setLive(NULL_LIVE_BRIDGE);
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const render = async (node: ReactNode) => {
  act(() => dom.root.render(node));
  await act(settle);
};
const step = (fn: () => unknown) => act(async () => {
  fn();
  await settle();
});
const q = <E extends HTMLElement = HTMLElement>(testId: string) => document.querySelector<E>(`[data-testid="${testId}"]`);
const click = (testId: string) => step(() => q(testId)!.click());
const lastLogin = () => logins[logins.length - 1]!;

/** Renders the controller's state as text, with buttons for its actions. */
let controller: ReturnType<typeof useClaudeLogin>;
function Probe() {
  controller = useClaudeLogin();
  return <div data-testid="probe">{JSON.stringify({ ...controller.state, submitting: controller.submitting })}</div>;
}
const probe = () => JSON.parse(q("probe")!.textContent!) as Record<string, unknown>;

describe("the sign-in controller", () => {
  type Step = { event: ClaudeLoginEvent } | "resolve" | { reject: string };
  it.each<[string, Step[], Record<string, unknown>]>([
    ["an address, then done", [{ event: { kind: "url", url: "https://claude.ai/oauth?x=1" } }, { event: { kind: "done" } }, "resolve"], { status: "success" }],
    ["an address alone", [{ event: { kind: "url", url: "https://claude.ai/a" } }], { status: "waiting", url: "https://claude.ai/a" }],
    ["the call resolves without done", ["resolve"], { status: "success" }],
    ["an error event, then the rejection", [{ event: { kind: "error", message: "Sign-in didn't complete. Try again." } }, { reject: "Sign-in didn't complete. Try again." }], { status: "error", message: "Sign-in didn't complete. Try again." }],
    ["an error event, then a resolution", [{ event: { kind: "error", message: "boom" } }, "resolve"], { status: "error", message: "boom" }],
    ["a rejection alone", [{ reject: "Claude Code is not installed on this computer." }], { status: "error", message: "Claude Code is not installed on this computer." }],
  ])("%s", async (_title, steps, expected) => {
    await render(<Probe />);
    expect(probe()).toEqual({ status: "idle", submitting: false });
    await step(() => void controller.signIn());
    expect(probe()).toEqual({ status: "waiting", url: null, submitting: false });
    for (const s of steps) {
      await step(() => {
        if (s === "resolve") lastLogin().resolve();
        else if ("reject" in s) lastLogin().reject(s.reject);
        else lastLogin().send(s.event);
      });
    }
    expect(probe()).toEqual({ ...expected, submitting: false });
  });

  it("sends a pasted code trimmed and stays submitting until the sign-in ends", async () => {
    await render(<Probe />);
    await step(() => void controller.signIn());
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/a" }));
    await step(() => void controller.submitCode("  \n "));
    expect(codes).toEqual([]);
    expect(probe().submitting).toBe(false);

    await step(() => void controller.submitCode("  abc-123 \n"));
    expect(codes).toEqual(["abc-123"]);
    expect(probe()).toEqual({ status: "waiting", url: "https://claude.ai/a", submitting: true });
    await step(() => lastLogin().send({ kind: "done" }));
    expect(probe()).toEqual({ status: "success", submitting: false });
  });

  it("a refused code ends in its rejection text", async () => {
    fake.failing.set("claude_login_submit_code", "No sign-in is waiting for a code. Start signing in again.");
    await render(<Probe />);
    await step(() => void controller.signIn());
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/a" }));
    await step(() => void controller.submitCode("abc"));
    expect(probe()).toEqual({ status: "error", message: "No sign-in is waiting for a code. Start signing in again.", submitting: false });
  });

  it("starting over ignores what the earlier sign-in still reports", async () => {
    await render(<Probe />);
    await step(() => void controller.signIn());
    const first = lastLogin();
    await step(() => void controller.signIn());
    // The native side closes the first one's input when the second starts: it ends in an error.
    await step(() => first.send({ kind: "error", message: "stdin closed" }));
    await step(() => first.reject("stdin closed"));
    expect(probe()).toEqual({ status: "waiting", url: null, submitting: false });
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/b" }));
    expect(probe()).toEqual({ status: "waiting", url: "https://claude.ai/b", submitting: false });
  });
});

describe("the code field", () => {
  const input = () => q<HTMLInputElement>("signin-code-input")!;
  const type = (text: string) => typeValue(input(), text);
  const enter = () => act(() => void input().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));

  it("sends only a code that is not blank, trimmed, and keeps what was typed", async () => {
    const sent: string[] = [];
    await render(<SignInCodeField submitCode={(c) => sent.push(c)} submitting={false} url={null} />);
    expect(q("signin-reopen")).toBeNull();
    enter();
    type("   ");
    enter();
    expect(q<HTMLButtonElement>("signin-code-submit")!.disabled).toBe(true);
    expect(sent).toEqual([]);
    type("  the-code ");
    enter();
    await click("signin-code-submit");
    expect(sent).toEqual(["the-code", "the-code"]);
    expect(input().value).toBe("  the-code ");
  });

  it("while a code is being delivered it takes nothing and says so", async () => {
    const sent: string[] = [];
    await render(<SignInCodeField submitCode={(c) => sent.push(c)} submitting url="https://claude.ai/a" />);
    expect(input().disabled).toBe(true);
    expect(q("signin-code-submit")!.textContent).toBe("Finishing…");
    enter();
    expect(sent).toEqual([]);
  });

  it("opens the sign-in page in the system browser", async () => {
    const opened: unknown[] = [];
    fake.commands.set("plugin:opener|open_url", (args) => opened.push(args.url));
    await render(<SignInCodeField submitCode={() => {}} submitting={false} url="https://claude.ai/oauth?code=1" />);
    await click("signin-reopen");
    expect(opened).toEqual(["https://claude.ai/oauth?code=1"]);
  });
});

describe("the settings card", () => {
  const state = () => q("claude-account-state")!.dataset.state;
  const text = (testId: string) => q(testId)?.textContent ?? null;

  it.each<[string, ClaudeCodeStatus | null | "fail", string, Record<string, string | null>]>([
    ["not installed", null, "missing", { "claude-install": "Install Claude Code", "claude-recheck": "Recheck" }],
    ["detection failed", "fail", "missing", { "claude-install": "Install Claude Code" }],
    ["signed out", { path: "/usr/bin/claude", loggedIn: false, email: null }, "signed-out", { "claude-signin": "Sign in with Claude", "claude-path": null }],
    [
      "signed in with an address",
      { path: "/usr/bin/claude", loggedIn: true, email: "ada@example.com" },
      "signed-in",
      { "claude-avatar": "A", "claude-account": "Signed in as ada@example.com", "claude-path": "/usr/bin/claude", "claude-model-picker": "Claude" },
    ],
    ["signed in without an address", { path: "/usr/bin/claude", loggedIn: true, email: null }, "signed-in", { "claude-avatar": "C", "claude-account": "Signed in" }],
  ])("%s", async (_title, answer, expectedState, texts) => {
    status = answer;
    await render(<ClaudeAccountCard />);
    expect(state()).toBe(expectedState);
    for (const [id, expected] of Object.entries(texts)) expect(text(id)).toBe(expected);
  });

  it("shows the checking state until detection answers", async () => {
    let answer!: (s: ClaudeCodeStatus | null) => void;
    fake.commands.set("claude_code_detect", () => new Promise((resolve) => (answer = resolve)));
    await render(<ClaudeAccountCard />);
    expect(state()).toBe("checking");
    expect(q("claude-account-card")!.textContent).toContain("Checking your Claude connection…");
    await step(() => answer({ path: "/bin/claude", loggedIn: true, email: null }));
    expect(state()).toBe("signed-in");
  });

  it.each([
    ["default", "Ready to chat"],
    ["opus", "Ready to chat · Opus 4.8"],
    ["haiku", "Ready to chat · Haiku 4.5"],
  ] as const)("with the model %s the status line reads %j", async (model, line) => {
    await setClaudeCliModel(model);
    status = { path: "/bin/claude", loggedIn: true, email: "x@y.z" };
    await render(<ClaudeAccountCard />);
    expect(text("claude-status-line")).toBe(line);
  });

  it("signs in: the hint follows the address, and success rechecks", async () => {
    status = { path: "/bin/claude", loggedIn: false, email: null };
    await render(<ClaudeAccountCard />);
    await click("claude-signin");
    expect(text("claude-signin")).toBe("Opening browser…");
    expect(q<HTMLButtonElement>("claude-signin")!.disabled).toBe(true);
    expect(q("signin-code-field")).toBeNull();

    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/oauth" }));
    expect(text("claude-signin")).toBe("Waiting for the code…");
    expect(q<HTMLAnchorElement>("signin-reopen")!.getAttribute("href")).toBe("https://claude.ai/oauth");

    expect(detections).toBe(1);
    status = { path: "/bin/claude", loggedIn: true, email: "ada@example.com" };
    await step(() => lastLogin().send({ kind: "done" }));
    await step(() => lastLogin().resolve());
    expect(detections).toBe(2);
    expect(state()).toBe("signed-in");
    expect(text("claude-account")).toBe("Signed in as ada@example.com");
  });

  it("a refused code shows its text and removes the code field", async () => {
    status = { path: "/bin/claude", loggedIn: false, email: null };
    fake.failing.set("claude_login_submit_code", "No sign-in is waiting for a code. Start signing in again.");
    await render(<ClaudeAccountCard />);
    await click("claude-signin");
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/oauth" }));
    act(() => {
      const input = q<HTMLInputElement>("signin-code-input")!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "abc");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click("signin-code-submit");
    expect(q("signin-code-field")).toBeNull();
    expect(text("claude-login-error")).toBe("No sign-in is waiting for a code. Start signing in again.");
    expect(q<HTMLButtonElement>("claude-signin")!.disabled).toBe(false);
  });

  const openMenu = (testId: string) =>
    step(() => {
      const trigger = q(testId)!;
      trigger.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerId: 1, pointerType: "mouse" }));
    });

  it.each<[string, string | null, ShownToast, number]>([
    ["signs out, says so and rechecks", null, { kind: "success", title: "Signed out of Claude Code" }, 2],
    ["a failed sign-out shows why", "Sign-out didn't complete.", { kind: "error", title: "Sign-out didn't complete." }, 1],
  ])("%s", async (_title, failure, toast, detectionsAfter) => {
    status = { path: "/bin/claude", loggedIn: true, email: "ada@example.com" };
    if (failure) fake.failing.set("claude_logout", failure);
    else fake.commands.set("claude_logout", () => null);
    await render(<ClaudeAccountCard />);
    await openMenu("claude-account-menu");
    await click("claude-signout");
    expect(fake.calls.filter(([cmd]) => cmd === "claude_logout")).toHaveLength(1);
    expect(toasts).toEqual([toast]);
    expect(detections).toBe(detectionsAfter);
  });

  it("re-signs in from the account menu, showing progress in the status line", async () => {
    status = { path: "/bin/claude", loggedIn: true, email: "ada@example.com" };
    await render(<ClaudeAccountCard />);
    await openMenu("claude-account-menu");
    await click("claude-resignin");
    expect(text("claude-status-line")).toBe("Opening browser…");
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/oauth" }));
    expect(text("claude-status-line")).toBe("Waiting for the code…");
    expect(q("signin-code-field")).not.toBeNull();
  });

  it("the model picker stores the chosen row", async () => {
    status = { path: "/bin/claude", loggedIn: true, email: null };
    await render(<ClaudeAccountCard />);
    await openMenu("claude-model-picker");
    const rows = [...document.querySelectorAll('[role="menuitemradio"]')].map((r) => r.textContent);
    expect(rows).toEqual([
      "Claudepicks the best for you",
      "OpusOpus 4.8deepest thinking · slower",
      "SonnetSonnet 5balanced — the everyday pick",
      "HaikuHaiku 4.5fast · light tasks",
    ]);
    expect(q("claude-model-default")!.getAttribute("aria-checked")).toBe("true");
    await click("claude-model-opus");
    await act(() => settle(30));
    expect(prefsStore.getState().claudeCliModel).toBe("opus");
    expect(fake.disk("tavro-settings.json").claudeCliModel).toBe("opus");
    expect(text("claude-model-picker")).toBe("Opus");
  });

  it("offers the product page and a recheck when the agent is missing", async () => {
    const opened: unknown[] = [];
    fake.commands.set("plugin:opener|open_url", (args) => opened.push(args.url));
    await render(<ClaudeAccountCard />);
    await click("claude-install");
    expect(opened).toEqual([CLAUDE_CODE_PAGE]);
    status = { path: "/bin/claude", loggedIn: false, email: null };
    await click("claude-recheck");
    expect(detections).toBe(2);
    expect(state()).toBe("signed-out");
  });
});

describe("the in-chat card", () => {
  const card = () => q("claude-signin-card")!;
  const button = (testId: string) => q<HTMLButtonElement>(testId);

  it("signs in and then asks to send the message again", async () => {
    await render(<ClaudeSignInCard onDismiss={() => {}} />);
    expect(card().textContent).toContain("Sign in to Claude Code");
    expect(card().textContent).toContain("Tavro uses your Claude subscription through Claude Code.");
    expect(button("signin-terminal")).toBeNull();

    await click("signin-start");
    expect(button("signin-start")!.textContent).toBe("Signing in…");
    expect(button("signin-start")!.disabled).toBe(true);
    expect(card().textContent).toContain("Opening your browser…");
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/oauth" }));
    expect(card().textContent).toContain("Approve in the browser that opened, then paste the code below.");
    expect(q("signin-code-field")).not.toBeNull();

    await step(() => lastLogin().resolve());
    expect(card().textContent).toContain("Signed in ✓ Send your message again.");
    expect(button("signin-start")).toBeNull();
    expect(q("signin-code-field")).toBeNull();
    expect(fake.calls.filter(([cmd]) => cmd === "claude_chat_send")).toEqual([]);
  });

  const failSignIn = async () => {
    await click("signin-start");
    await step(() => lastLogin().send({ kind: "error", message: "Sign-in didn't complete. Try again." }));
  };

  it("after an error offers the terminal, which gets the command to run", async () => {
    const injected: unknown[][] = [];
    useChatStore.getState().setLive({ ...NULL_LIVE_BRIDGE, injectIntoActivePty: (...args) => injected.push(args) > 0 });
    await render(<ClaudeSignInCard onDismiss={() => {}} />);
    await failSignIn();
    expect(q("signin-error")!.textContent).toBe("Sign-in didn't complete. Try again.");
    expect(button("signin-start")!.textContent).toBe("Sign in");
    await click("signin-terminal");
    expect(injected).toEqual([["claude auth login", { submit: true }]]);
    expect(button("signin-terminal")!.textContent).toBe("Sent to terminal ✓");
  });

  it("without a terminal copies the command and says so for 1.5 s", async () => {
    const copied: unknown[] = [];
    fake.commands.set("plugin:clipboard-manager|write_text", (args) => copied.push(args.text));
    await render(<ClaudeSignInCard onDismiss={() => {}} />);
    await failSignIn();
    vi.useFakeTimers();
    await act(async () => {
      button("signin-terminal")!.click();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(copied).toEqual(["claude auth login"]);
    expect(button("signin-terminal")!.textContent).toBe("Copied ✓");
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(button("signin-terminal")!.textContent).toBe("Copied ✓");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(button("signin-terminal")!.textContent).toBe("Run in terminal instead");
  });

  it("dismiss hands back to the chat", async () => {
    const onDismiss = vi.fn();
    await render(<ClaudeSignInCard onDismiss={onDismiss} />);
    await click("signin-dismiss");
    expect(onDismiss).toHaveBeenCalledTimes(1);
    // No sign-in ran: nothing to cancel.
    expect(fake.calls.filter(([cmd]) => cmd === "claude_login_cancel")).toEqual([]);
  });

  it("dismiss during a sign-in ends its program", async () => {
    const onDismiss = vi.fn();
    await render(<ClaudeSignInCard onDismiss={onDismiss} />);
    await click("signin-start");
    await step(() => lastLogin().send({ kind: "url", url: "https://claude.ai/oauth" }));
    await click("signin-dismiss");
    expect(fake.calls.filter(([cmd]) => cmd === "claude_login_cancel")).toHaveLength(1);
    expect(onDismiss).toHaveBeenCalledTimes(1);
    // The cancelled sign-in's own ending is no news.
    await step(() => lastLogin().reject("Sign-in was cancelled."));
    expect(q("signin-error")).toBeNull();
  });
});
