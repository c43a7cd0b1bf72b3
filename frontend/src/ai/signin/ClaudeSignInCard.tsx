// The card a chat shows in place of its error when the agent is not signed in. It signs in right
// here, or hands the sign-in command to a terminal; it never sends the failed message again.
import { useEffect, useRef, useState } from "react";
import { writeClipboardText } from "../../lib/clipboard";
import { Button, Spinner } from "../../ui";
import { useChatStore } from "../chat-store";
import { SignInCodeField } from "./SignInCodeField";
import { useClaudeLogin } from "./use-claude-login";

export const LOGIN_COMMAND = "claude auth login";
const COPIED_FOR_MS = 1500;

type TerminalHandoff = "idle" | "sent" | "copied";

export function ClaudeSignInCard({ onDismiss }: { onDismiss: () => void }) {
  const { state, signIn, submitCode, submitting, cancel } = useClaudeLogin();
  const [handoff, setHandoff] = useState<TerminalHandoff>("idle");
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A card that goes away (Dismiss, another chat) leaves no sign-in program behind.
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;
  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      cancelRef.current();
    },
    [],
  );

  const waiting = state.status === "waiting";
  const url = waiting ? state.url : null;

  const runInTerminal = async () => {
    // The user asked for exactly this command: it may run at once.
    if (useChatStore.getState().live.injectIntoActivePty(LOGIN_COMMAND, { submit: true })) {
      setHandoff("sent");
      return;
    }
    // Copy failures are not shown: the label still tells what was meant to be copied.
    await writeClipboardText(LOGIN_COMMAND);
    setHandoff("copied");
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setHandoff("idle");
    }, COPIED_FOR_MS);
  };

  return (
    <div data-testid="claude-signin-card" data-state={state.status} className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-xs">
      <div className="text-sm font-medium">Sign in to Claude Code</div>
      <p className="text-muted-foreground">
        {state.status === "success" ? "Signed in ✓ Send your message again." : "Tavro uses your Claude subscription through Claude Code."}
      </p>
      {waiting && (
        <div className="flex items-center gap-1.5 text-muted-foreground">
          <Spinner className="size-3.5" />
          {url ? "Approve in the browser that opened, then paste the code below." : "Opening your browser…"}
        </div>
      )}
      {waiting && url && <SignInCodeField submitCode={submitCode} submitting={submitting} url={url} />}
      {state.status === "error" && (
        <p data-testid="signin-error" className="break-words text-destructive select-text">
          {state.message}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-1.5">
        {state.status !== "success" && (
          <Button data-testid="signin-start" size="xs" onClick={() => void signIn()} disabled={waiting}>
            {waiting ? "Signing in…" : "Sign in"}
          </Button>
        )}
        {state.status === "error" && (
          <Button data-testid="signin-terminal" size="xs" variant="outline" onClick={() => void runInTerminal()}>
            {handoff === "sent" ? "Sent to terminal ✓" : handoff === "copied" ? "Copied ✓" : "Run in terminal instead"}
          </Button>
        )}
        <Button
          data-testid="signin-dismiss"
          size="xs"
          variant="ghost"
          onClick={() => {
            cancel();
            onDismiss();
          }}
        >
          Dismiss
        </Button>
      </div>
    </div>
  );
}
