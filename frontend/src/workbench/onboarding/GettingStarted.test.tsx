// The checklist in the page: when it appears, how it turns into the pill, and Escape.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useChatStore } from "../../ai/chat-store";
import { prefsStore } from "../../lib/prefs";
import { setupReactRoot } from "../../test/react-root";
import { setFocusReturn } from "../../ui/focus-return";
import { AlertDialog, AlertDialogCancel, AlertDialogContent, AlertDialogTitle } from "../../ui/alert-dialog";
import { setStatusBarEnd } from "../frame/status-slot";
import { GettingStarted, SETTLE_MS } from "./GettingStarted";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("../ai-host", () => ({ detectClaude: vi.fn(async () => false), useClaudeDetected: () => true }));

const dom = setupReactRoot();

beforeEach(() => {
  vi.useFakeTimers();
  prefsStore.setState({ hydrated: true, onboardingSeen: false, onboardingDismissed: false });
  useChatStore.setState({ sessionsHydrated: true, sessions: [], claudeSignedIn: false, claudeCodeAvailable: true });
});
afterEach(() => vi.useRealTimers());

const look = () => dom.container.querySelector("[data-testid='onboarding']")?.getAttribute("data-look") ?? "hidden";
const escape = () => act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));

/** The checklist beside a status bar's right end, where its pill goes (none in zen mode). */
function Window({ upstream, statusBar = true }: { upstream: string | null; statusBar?: boolean }) {
  return (
    <>
      <main data-testid="workspace" />
      {statusBar && <footer data-testid="status-bar"><div ref={setStatusBarEnd} /></footer>}
      <GettingStarted upstream={upstream} />
    </>
  );
}

function mount(upstream: string | null = null, statusBar = true) {
  act(() => dom.root.render(<Window upstream={upstream} statusBar={statusBar} />));
  act(() => vi.advanceTimersByTime(SETTLE_MS));
}

describe("getting-started checklist", () => {
  it("waits half a second, then opens as a modal card; Escape makes it the pill", () => {
    act(() => dom.root.render(<Window upstream={null} />));
    expect(look()).toBe("hidden");
    act(() => vi.advanceTimersByTime(SETTLE_MS));
    expect(look()).toBe("modal");
    expect(dom.container.querySelector("[role='dialog']")?.getAttribute("aria-labelledby")).toBe("onboarding-title");
    escape();
    expect(look()).toBe("pill");
    expect(dom.container.querySelector("[data-testid='onboarding-pill']")?.getAttribute("aria-label")).toBe("Getting started 0/3");
  });

  it("counts an agent that is installed but not signed in as not done", () => {
    prefsStore.setState({ onboardingSeen: true });
    mount("origin/main");
    expect(look()).toBe("pill");
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid='onboarding-pill']")!.click());
    const states = [...dom.container.querySelectorAll("[data-onboarding-step]")].map((e) => e.getAttribute("data-state"));
    expect(states).toEqual(["pending", "pending", "done"]);
    // Escape collapses the open card first, and leaves the pill.
    escape();
    expect(dom.container.querySelector("[data-onboarding-step]")).toBeNull();
    expect(look()).toBe("pill");
  });

  it("takes the keyboard while it is a modal card, and once skipped is the pill until the next start", () => {
    mount();
    expect(look()).toBe("modal");
    const card = dom.container.querySelector<HTMLElement>("[data-testid='onboarding-card']");
    expect(document.activeElement).toBe(card);
    // A view behind it that takes the focus (a terminal's prompt) gives it back.
    const behind = document.createElement("textarea");
    document.body.append(behind);
    act(() => behind.focus());
    expect(document.activeElement).toBe(card);
    behind.remove();
    // Skipped, it hands the keyboard back to the work (the active pane).
    const work = document.createElement("textarea");
    document.body.append(work);
    setFocusReturn(() => {
      work.focus();
      return true;
    });
    act(() => dom.container.querySelector<HTMLButtonElement>("[aria-label='Skip for now']")!.click());
    expect(look()).toBe("pill");
    act(() => vi.advanceTimersByTime(0));
    expect(document.activeElement).toBe(work);
    setFocusReturn(null);
    work.remove();
    // A later start with no step done shows the card again.
    act(() => dom.root.render(<></>));
    mount();
    expect(look()).toBe("modal");
  });

  it("leaves the keyboard to a dialog that opens over it (a folder-trust question)", () => {
    mount();
    expect(look()).toBe("modal");
    act(() =>
      dom.root.render(
        <>
          <Window upstream={null} />
          <AlertDialog open>
            <AlertDialogContent>
              <AlertDialogTitle>Trust this folder?</AlertDialogTitle>
              <AlertDialogCancel data-testid="no">No</AlertDialogCancel>
            </AlertDialogContent>
          </AlertDialog>
        </>,
      ),
    );
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement?.closest("[role='alertdialog']")).not.toBeNull();
  });

  it("puts the pill in the status bar, off the workspace, and waits while the bar is hidden", () => {
    prefsStore.setState({ onboardingSeen: true });
    mount("origin/main");
    expect(dom.container.querySelector("[data-testid='status-bar'] [data-testid='onboarding-pill']")).not.toBeNull();
    mount("origin/main", false);
    expect(look()).toBe("hidden");
    mount("origin/main");
    expect(look()).toBe("pill");
  });

  it("never shows for a user signed in before the first showing", () => {
    useChatStore.setState({ claudeSignedIn: true });
    mount();
    expect(look()).toBe("hidden");
  });
});
