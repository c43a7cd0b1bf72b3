// Ties the active session's chat to the dock store (see active-run.tsx). The chat SDK behind it
// loads once the dock has been opened: until then no chat runs and nothing waits for an answer.
import { lazy, Suspense, useEffect, useState } from "react";
import { useChatStore } from "./chat-store";
import type { DiffTabHandlers } from "./review/use-diff-tabs";
import { startChatRuntime } from "./runtime/page-start";

const ActiveRun = lazy(() => import("./active-run").then((m) => ({ default: m.ActiveRun })));

/** Mounted once in the main window for its whole life; file changes waiting for approval open as diff tabs. */
export function AgentRunBridge(props: DiffTabHandlers) {
  const hydrated = useChatStore((s) => s.sessionsHydrated);
  const activeId = useChatStore((s) => s.activeSessionId);
  const open = useChatStore((s) => s.mini.open);
  const [used, setUsed] = useState(open);
  if (open && !used) setUsed(true);
  useEffect(() => {
    void startChatRuntime();
  }, []);
  if (!used || !hydrated || !activeId) return null;
  return (
    <Suspense fallback={null}>
      <ActiveRun key={activeId} sessionId={activeId} {...props} />
    </Suspense>
  );
}
