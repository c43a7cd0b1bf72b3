// The header's warning that a chat fills much of the model's window, with the numbers behind it.
import type { UIMessage } from "ai";
import * as HoverCard from "radix-ui/hover-card";
import type { ReactNode } from "react";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Button } from "../../ui";
import type { AgentMeta } from "../chat-store";
import type { EffectiveModel } from "../runtime";
import { cacheHitPercent, compactTokens, contextRatio, contextSize, formatCost, longChatLevel, percentText } from "./format";

export interface LongChatIndicatorProps {
  messages: readonly UIMessage[];
  meta: AgentMeta;
  model: EffectiveModel;
  /** What the session cost so far, when the model's price is known. */
  cost: number | null;
  onNewChat: () => void;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div data-row="" className="flex items-center justify-between gap-3">
      <span className="text-muted-foreground">{label}</span>
      <span className="truncate font-medium tabular-nums">{children}</span>
    </div>
  );
}

export function LongChatIndicator({ messages, meta, model, cost, onNewChat }: LongChatIndicatorProps) {
  const t = useT();
  const size = contextSize(messages, meta.lastInputTokens);
  const ratio = contextRatio(size.tokens, model.contextLimit);
  const level = longChatLevel(ratio);
  if (level === "none") return null;
  const { inputTokens, outputTokens, cachedInputTokens } = meta.tokens;
  const used = inputTokens + outputTokens > 0;
  const cacheHit = cacheHitPercent(inputTokens, cachedInputTokens);
  const tone = level === "full" ? "bg-red-500" : "bg-amber-500";
  return (
    <HoverCard.Root openDelay={200} closeDelay={100}>
      <HoverCard.Trigger asChild>
        <button
          type="button"
          data-testid="ai-long-chat"
          data-level={level}
          title={t("ai.longChat.chipTitle")}
          onClick={onNewChat}
          className="inline-flex h-6 shrink-0 items-center gap-1.5 rounded-full border border-border px-2 text-xs text-muted-foreground hover:bg-accent hover:text-accent-foreground"
        >
          <span aria-hidden="true" className={cn("size-1.5 rounded-full", tone)} />
          {t("ai.longChat.chip")}
        </button>
      </HoverCard.Trigger>
      <HoverCard.Portal>
        <HoverCard.Content
          data-testid="ai-long-chat-card"
          sideOffset={6}
          align="end"
          className="tavro-pill-in z-50 w-72 space-y-3 rounded-lg border border-border bg-popover p-3 text-xs text-popover-foreground shadow-lg"
        >
          <div className="space-y-1.5">
            <div className="flex items-baseline justify-between gap-2">
              <span className="text-base font-semibold tabular-nums">{percentText(ratio)}</span>
              <span className="text-muted-foreground tabular-nums">
                {compactTokens(size.tokens)} / {compactTokens(model.contextLimit ?? 0)}
              </span>
            </div>
            <div className="h-1.5 overflow-hidden rounded-full bg-muted">
              <div className={cn("h-full rounded-full", tone)} style={{ width: `${Math.min(100, ratio * 100)}%` }} />
            </div>
          </div>
          <p className="text-muted-foreground">{t("ai.longChat.body")}</p>
          <div className="space-y-1">
            <Row label={t("ai.longChat.model")}>{model.label}</Row>
            <Row label={t(size.estimated ? "ai.longChat.estimated" : "ai.longChat.lastRequest")}>{compactTokens(size.tokens)}</Row>
            {meta.lastCachedTokens > 0 && <Row label={t("ai.longChat.cached")}>{compactTokens(meta.lastCachedTokens)}</Row>}
            {used && (
              <>
                <Row label={t("ai.longChat.sessionInput")}>{compactTokens(inputTokens)}</Row>
                <Row label={t("ai.longChat.sessionOutput")}>{compactTokens(outputTokens)}</Row>
                {cacheHit !== null && <Row label={t("ai.longChat.cacheHit")}>{cacheHit}%</Row>}
                {cost !== null && <Row label={t("ai.longChat.sessionCost")}>{formatCost(cost)}</Row>}
              </>
            )}
            <Row label={t("ai.longChat.window")}>{compactTokens(model.contextLimit ?? 0)}</Row>
          </div>
          <div className="flex items-center justify-between gap-2 border-t border-border pt-2">
            <span className="text-muted-foreground">{t(size.estimated ? "ai.longChat.noteEstimated" : "ai.longChat.noteExact")}</span>
            <Button size="xs" variant="outline" onClick={onNewChat}>
              {t("ai.longChat.startNew")}
            </Button>
          </div>
        </HoverCard.Content>
      </HoverCard.Portal>
    </HoverCard.Root>
  );
}
