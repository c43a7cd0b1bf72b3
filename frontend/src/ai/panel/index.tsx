// The AI dock itself: the active session from top to bottom as header, plan-mode bar, messages or
// the empty state, to-do list, running bar and composer, then the plan review and a drop overlay.
import { Add01Icon, Cancel01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useChat } from "@ai-sdk/react";
import { type ReactNode, useEffect, useMemo } from "react";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { Button, Spinner } from "../../ui";
import { useAgentsStore } from "../agents-store";
import { CHAT_REDRAW_MS, useChatStore } from "../chat-store";
import { ComposerFooter, ComposerInput, StatusStrip, useComposerPart } from "../composer";
import { MessageList } from "../messages";
import { loadMarkdown } from "../messages/lazy-markdown";
import { usePlanMode } from "../plan-mode";
import { getOrCreateChat } from "../runtime";
import { useEffectiveModel } from "../runtime/use-model";
import { useTodosStore } from "../todos-store";
import { AgentSwitcher } from "./AgentSwitcher";
import { DelegatedAgents } from "./DelegatedAgents";
import { EmptyState } from "./EmptyState";
import { LongChatIndicator } from "./LongChatIndicator";
import { PlanModeBar } from "./PlanModeBar";
import { PlanReviewPanel } from "./PlanReviewPanel";
import { RunningBar } from "./RunningBar";
import { SessionMenu } from "./SessionMenu";
import { TodoPanel } from "./TodoPanel";

const NO_TODOS: never[] = [];

const openAgentSettings = () => {
  native.openSettingsWindow({ tab: "agents" }).catch((error: unknown) => console.error("[tavro] open settings failed:", error));
};

function Personas() {
  const agents = useAgentsStore((s) => s.all);
  const activeId = useAgentsStore((s) => s.activeId);
  useEffect(() => {
    useAgentsStore.getState().hydrate().catch((error: unknown) => console.warn("[ai] reading the agents failed:", error));
  }, []);
  return (
    <AgentSwitcher
      agents={agents}
      activeId={activeId}
      onSelect={(id) => void useAgentsStore.getState().setActiveId(id).catch((error: unknown) => console.warn("[ai] choosing the agent failed:", error))}
      onManage={openAgentSettings}
    />
  );
}

/** Over the whole dock while files are dragged over it. */
function DropOverlay() {
  const t = useT();
  const isDropTarget = useComposerPart((s) => s.isDropTarget);
  if (!isDropTarget) return null;
  return (
    <div
      data-testid="ai-drop-overlay"
      className="pointer-events-none absolute inset-0 z-20 flex items-center justify-center rounded-md border-2 border-dashed border-primary bg-background/85 text-sm font-medium"
    >
      {t("ai.dropImage")}
    </div>
  );
}

function PlanBar() {
  const active = usePlanMode((s) => s.active);
  const queued = usePlanMode((s) => s.queue.length);
  return active ? <PlanModeBar queued={queued} onExit={() => usePlanMode.getState().disable()} /> : null;
}

function PlanReview() {
  const queue = usePlanMode((s) => s.queue);
  const plan = usePlanMode.getState;
  return <PlanReviewPanel queue={queue} onReject={(id) => plan().removeOne(id)} onDiscardAll={() => plan().clear()} onApplyAll={() => plan().applyAll()} />;
}

function Todos({ sessionId }: { sessionId: string }) {
  const items = useTodosStore((s) => s.bySession[sessionId] ?? NO_TODOS);
  useEffect(() => {
    void useTodosStore.getState().hydrate(sessionId);
  }, [sessionId]);
  return <TodoPanel items={items} />;
}

function Header({ longChat }: { longChat?: ReactNode }) {
  const t = useT();
  const sessions = useChatStore((s) => s.sessions);
  const activeId = useChatStore((s) => s.activeSessionId);
  // Sessions are made and chosen only once the list is loaded.
  const ready = useChatStore((s) => s.sessionsHydrated);
  const store = useChatStore.getState;
  return (
    <header className="flex h-10 shrink-0 items-center gap-1 border-b border-border px-2">
      <div className="flex min-w-0 flex-1 items-center">
        <Personas />
      </div>
      {longChat}
      <SessionMenu
        disabled={!ready}
        sessions={sessions}
        activeId={activeId}
        onSwitch={(id) => void store().switchSession(id)}
        onDelete={(id) => void store().deleteSession(id)}
        onNew={() => store().newSession()}
      />
      <Button variant="ghost" size="icon-sm" disabled={!ready} aria-label={t("ai.dock.newChat")} title={t("ai.dock.newChat")} onClick={() => store().newSession()}>
        <HugeiconsIcon icon={Add01Icon} />
      </Button>
      <Button variant="ghost" size="icon-sm" aria-label={t("ai.dock.close")} title={t("ai.dock.close")} onClick={() => store().closeMini()}>
        <HugeiconsIcon icon={Cancel01Icon} />
      </Button>
    </header>
  );
}

/** One session's view; it is keyed by the session, so switching starts it afresh. */
function SessionView({ sessionId }: { sessionId: string }) {
  const chat = useMemo(() => getOrCreateChat(sessionId), [sessionId]);
  const { messages, status, stop } = useChat({ chat, experimental_throttle: CHAT_REDRAW_MS });
  const meta = useChatStore((s) => s.agentMeta);
  const model = useEffectiveModel();
  const running = status === "submitted" || status === "streaming";
  const newSession = () => useChatStore.getState().newSession();
  return (
    <>
      <Header
        // Nothing prices a model yet, so the session's cost stays hidden.
        longChat={<LongChatIndicator messages={messages} meta={meta} model={model} cost={null} onNewChat={newSession} />}
      />
      <PlanBar />
      {messages.length > 0 ? (
        <div className="flex min-h-0 flex-1 flex-col">
          <MessageList chat={chat} />
        </div>
      ) : (
        <EmptyState onPick={(text) => useChatStore.getState().focusInput(text)} />
      )}
      <DelegatedAgents sessionId={sessionId} onOpen={(run) => useChatStore.getState().live.showPane(run.tabId, run.leafId)} />
      <Todos sessionId={sessionId} />
      {running && <RunningBar step={meta.step} onStop={() => void stop()} />}
      <div className="shrink-0 border-t border-border">
        <StatusStrip />
        <ComposerInput />
        <ComposerFooter />
      </div>
      <PlanReview />
      <DropOverlay />
    </>
  );
}

export function AiDockPanel({ open }: { open: boolean }) {
  const t = useT();
  const hydrated = useChatStore((s) => s.sessionsHydrated);
  const activeId = useChatStore((s) => s.activeSessionId);
  useEffect(() => {
    if (!hydrated) void useChatStore.getState().hydrateSessions();
  }, [hydrated]);
  // The answers' renderer comes in as the dock opens, before the first answer needs it.
  useEffect(() => {
    if (open) void loadMarkdown();
  }, [open]);
  return (
    <div data-ai-dock="" data-testid="ai-dock" data-state={open ? "open" : "closed"} className="relative flex h-full min-w-0 flex-col bg-background">
      {hydrated && activeId ? (
        <SessionView key={activeId} sessionId={activeId} />
      ) : (
        <>
          <Header />
          <div className="flex flex-1 items-center justify-center gap-2 text-xs text-muted-foreground">
            <Spinner className="size-3.5" label={t("ai.loadingSessions")} />
            {t("ai.loadingSessions")}
          </div>
        </>
      )}
    </div>
  );
}
