// One sign-in of the claude agent, driven through the native sign-in commands: the agent opens the
// browser, announces the sign-in address, then waits for the code the browser shows.
import { useCallback, useRef, useState } from "react";
import { Channel } from "../../ipc";
import { type ClaudeLoginEvent, native } from "../../lib/native";
import { errorText } from "../../lib/utils";
import { useMounted } from "../../ui";

export type ClaudeLoginState =
  | { status: "idle" }
  | { status: "waiting"; url: string | null }
  | { status: "success" }
  | { status: "error"; message: string };

export interface ClaudeLogin {
  state: ClaudeLoginState;
  /** Starts a sign-in, from any state. */
  signIn: () => Promise<void>;
  /** Hands a pasted code to the waiting sign-in; a blank code does nothing. */
  submitCode: (code: string) => Promise<void>;
  /** A code was delivered and the sign-in has not ended yet. */
  submitting: boolean;
  /** Ends this controller's sign-in if one runs (the `claude auth login` program with it). */
  cancel: () => void;
}

export function useClaudeLogin(): ClaudeLogin {
  const [state, setState] = useState<ClaudeLoginState>({ status: "idle" });
  const [submitting, setSubmitting] = useState(false);
  // Each sign-in counts up: a sign-in started over makes the earlier one's late events and
  // outcome meaningless (the native side closes its input, so it ends with an error).
  const attempt = useRef(0);
  // The attempt whose program still runs, or 0.
  const running = useRef(0);
  const mounted = useMounted();

  const signIn = useCallback(async () => {
    const mine = ++attempt.current;
    running.current = mine;
    const current = () => mounted.current && attempt.current === mine;
    setSubmitting(false);
    setState({ status: "waiting", url: null });
    const onEvent = new Channel<ClaudeLoginEvent>((event) => {
      if (!current()) return;
      if (event.kind === "url") {
        setState({ status: "waiting", url: event.url });
      } else if (event.kind === "done") {
        setSubmitting(false);
        setState({ status: "success" });
      } else if (event.kind === "error") {
        setSubmitting(false);
        setState({ status: "error", message: event.message });
      }
    });
    try {
      await native.claudeLogin({ onEvent });
      if (current()) setState((s) => (s.status === "waiting" ? { status: "success" } : s));
    } catch (error) {
      if (current()) setState({ status: "error", message: errorText(error) });
    } finally {
      if (running.current === mine) running.current = 0;
    }
  }, []);

  const cancel = useCallback(() => {
    if (running.current === 0) return;
    running.current = 0;
    // Its late events and its "Sign-in was cancelled." ending are no news.
    attempt.current++;
    native.claudeLoginCancel().catch(() => {});
    if (mounted.current) {
      setSubmitting(false);
      setState({ status: "idle" });
    }
  }, []);

  const submitCode = useCallback(async (code: string) => {
    const trimmed = code.trim();
    if (trimmed === "") return;
    const mine = attempt.current;
    setSubmitting(true);
    try {
      await native.claudeLoginSubmitCode({ code: trimmed });
      // Delivered: the sign-in's own ending clears `submitting`.
    } catch (error) {
      if (!mounted.current || attempt.current !== mine) return;
      setSubmitting(false);
      setState({ status: "error", message: errorText(error) });
    }
  }, []);

  return { state, signIn, submitCode, submitting, cancel };
}
