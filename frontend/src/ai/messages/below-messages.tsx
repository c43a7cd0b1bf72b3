// What follows the messages: the trimming notice, the waiting row, the offer to keep going after
// a step cap, and the chat's error (the sign-in card when the agent is signed out).
import type { ChatStatus, UIMessage } from "ai";
import { native } from "../../lib/native";
import { describeChatError } from "../chat-errors";
import { useChatStore } from "../chat-store";
import { sendMessage } from "../runtime";
import { ClaudeSignInCard } from "../signin";
import { useT } from "../../i18n";
import { Spinner } from "../../ui";

export const CONTINUE_PROMPT = "Continue from where you stopped. Don't recap — just keep going.";

const busy = (status: ChatStatus) => status === "submitted" || status === "streaming";

const linkButton = "rounded-sm px-1.5 py-0.5 text-xs font-medium hover:bg-accent";

export function BelowMessages({
  messages,
  status,
  error,
  clearError,
}: {
  messages: readonly UIMessage[];
  status: ChatStatus;
  error: Error | undefined;
  clearError: () => void;
}) {
  const t = useT();
  const meta = useChatStore((s) => s.agentMeta);
  const patch = useChatStore((s) => s.patchAgentMeta);
  const last = messages[messages.length - 1];
  const notice = meta.compactionNotice;
  return (
    <div className="flex flex-col gap-2 empty:hidden">
      {notice && (
        <div data-compaction-notice className="flex items-center gap-2 rounded-md bg-muted/60 px-2 py-1 text-xs text-muted-foreground">
          <span className="mr-auto">
            Trimmed {notice.droppedCount} older step{notice.droppedCount === 1 ? "" : "s"} to keep this chat fast.
          </span>
          <button type="button" className={linkButton} onClick={() => patch({ compactionNotice: null })}>
            Dismiss
          </button>
        </div>
      )}
      {busy(status) && last?.role === "user" && (
        <div data-waiting-row className="flex items-center gap-2 text-xs text-muted-foreground">
          <Spinner className="size-3.5" label="Waiting" />
          <span className="tavro-shimmer">{meta.step ?? "Thinking…"}</span>
        </div>
      )}
      {!busy(status) && meta.hitStepCap && last?.role === "assistant" && (
        <div data-continue-offer className="flex items-center gap-2 rounded-md border border-border px-2 py-1.5 text-xs">
          <span className="mr-auto text-muted-foreground">{t("ai.continue.note")}</span>
          <button
            type="button"
            className="rounded-sm bg-primary px-2 py-0.5 text-xs text-primary-foreground hover:bg-primary/90"
            onClick={() => {
              patch({ hitStepCap: false });
              void sendMessage(CONTINUE_PROMPT);
            }}
          >
            {t("ai.continue.action")}
          </button>
        </div>
      )}
      {error && <ChatError message={error.message} clearError={clearError} />}
    </div>
  );
}

const openKeySettings = () =>
  native.openSettingsWindow({ tab: "models" }).catch((err: unknown) => console.error("[tavro] open settings failed:", err));

/** The chat's error: the sign-in card, a refused or missing key with the way to it, or its words. */
function ChatError({ message, clearError }: { message: string; clearError: () => void }) {
  const view = describeChatError(message);
  if (view.kind === "sign-in") return <ClaudeSignInCard onDismiss={clearError} />;
  // Keys get their own title: the generic one says nothing of what failed.
  const title = view.kind === "other" ? "Something went wrong." : `${view.summary}.`;
  return (
    <div data-testid="ai-error" data-kind={view.kind} role="alert" className="rounded-md border border-red-500/40 bg-red-500/5 px-2 py-1.5 text-xs">
      <div className="flex items-center gap-2">
        <span className="mr-auto font-medium text-red-600">{title}</span>
        {view.kind === "provider-key" && (
          <button type="button" data-testid="ai-error-key-settings" className={linkButton} onClick={openKeySettings}>
            Open key settings
          </button>
        )}
        <button type="button" className={linkButton} onClick={clearError}>
          Dismiss
        </button>
      </div>
      <div className="mt-1 break-words whitespace-pre-wrap text-muted-foreground">{message}</div>
    </div>
  );
}
