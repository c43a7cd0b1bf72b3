// The dock's message view: the active session's messages in a virtualised log that stays pinned
// to the newest content while it grows, unless the user scrolled up.
//
// The virtualiser only mounts the rows in view (rows are measured as they render); the
// stick-to-bottom hook watches the log's content box, which the virtualiser sizes to the total of
// all rows, and follows it down while the user has not scrolled away.
import { ArrowDown02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useChat } from "@ai-sdk/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useMemo } from "react";
import { useStickToBottom } from "use-stick-to-bottom";
import { useStore } from "zustand";
import { prefsStore } from "../../lib/prefs";
import { CHAT_REDRAW_MS, type DockChat, useChatStore } from "../chat-store";
import { getOrCreateChat } from "../runtime";
import { AssistantMessage } from "./assistant-message";
import { autoApprove } from "./auto-approve";
import { BelowMessages } from "./below-messages";
import { UserMessage } from "./user-message";

export { ApprovalCard } from "./approval-card";
export { ToolApprovalCard } from "./tool-approval-card";
export { BelowMessages } from "./below-messages";

/** The chat of the active session, or null before there is one. */
function useActiveChat(): DockChat | null {
  const id = useChatStore((s) => s.activeSessionId);
  return useMemo(() => {
    if (!id) return null;
    try {
      return getOrCreateChat(id);
    } catch (err) {
      console.error("[ai] no chat for the active session", err);
      return null;
    }
  }, [id]);
}

export function MessageList({ chat }: { chat?: DockChat }) {
  const active = useActiveChat();
  const shown = chat ?? active;
  return shown ? <ChatLog key={shown.id} chat={shown} /> : null;
}

const ESTIMATED_ROW = 96;
const ROW_GAP = 16;

function ChatLog({ chat }: { chat: DockChat }) {
  const { messages, status, error, clearError, regenerate } = useChat({ chat, experimental_throttle: CHAT_REDRAW_MS });
  const alwaysAllow = useStore(prefsStore, (s) => s.aiAlwaysAllowTools);
  const { scrollRef, contentRef, isAtBottom, scrollToBottom, state: stick } = useStickToBottom({ initial: "instant", resize: "smooth" });
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ESTIMATED_ROW,
    getItemKey: (i) => messages[i]?.id ?? i,
    overscan: 4,
    paddingStart: 12,
    gap: ROW_GAP,
  });
  // At the bottom the stick-to-bottom hook keeps the position; a shift of the virtualiser's own
  // would read to it as the user scrolling up. Away from the bottom, rows measured above the
  // view keep what the user reads in place.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = (item, _delta, v) => !stick.isAtBottom && item.end <= (v.scrollOffset ?? 0);

  useEffect(() => {
    autoApprove(messages, alwaysAllow, (id, approved) => useChatStore.getState().respondToApproval(id, approved));
  }, [messages, alwaysAllow]);

  // A new request brings the log back down, even when the user had scrolled up to read.
  useEffect(() => {
    if (status === "submitted") void scrollToBottom();
  }, [status, scrollToBottom]);

  const retry = useCallback((messageId: string) => void regenerate({ messageId }).catch(() => {}), [regenerate]);
  const busy = status === "submitted" || status === "streaming";
  const lastIndex = messages.length - 1;

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div ref={scrollRef} data-ai-scroll className="min-h-0 flex-1 overflow-y-auto">
        <div ref={contentRef} className="px-3 pb-3">
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((row) => {
              const message = messages[row.index]!;
              return (
                <div
                  key={row.key}
                  data-index={row.index}
                  ref={virtualizer.measureElement}
                  className="absolute top-0 left-0 w-full"
                  style={{ transform: `translateY(${row.start}px)` }}
                >
                  {message.role === "user" ? (
                    <UserMessage message={message} />
                  ) : (
                    <AssistantMessage message={message} streaming={busy && row.index === lastIndex} onRetry={retry} />
                  )}
                </div>
              );
            })}
          </div>
          <div className={messages.length > 0 ? "pt-3" : undefined}>
            <BelowMessages messages={messages} status={status} error={error} clearError={clearError} />
          </div>
        </div>
      </div>
      {!isAtBottom && (
        <button
          type="button"
          aria-label="Scroll to bottom"
          title="Scroll to bottom"
          onClick={() => void scrollToBottom()}
          className="absolute bottom-2 left-1/2 inline-flex size-7 -translate-x-1/2 items-center justify-center rounded-full border border-border bg-background shadow-sm hover:bg-accent"
        >
          <HugeiconsIcon icon={ArrowDown02Icon} size={14} />
        </button>
      )}
    </div>
  );
}
