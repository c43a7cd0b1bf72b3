// What a session without messages shows: a greeting and three ways to start.
import { useT } from "../../i18n";
import { AppLogo } from "../../ui";

/** The suggestion cards in order, each appearing a little after the one before it. */
export const SUGGESTIONS = [
  { key: "explainError", delayMs: 90 },
  { key: "generateCommand", delayMs: 145 },
  { key: "summarize", delayMs: 200 },
] as const;

/** `onPick` gets the card's text, to be put in front of what is typed; nothing is sent. */
export function EmptyState({ onPick }: { onPick: (text: string) => void }) {
  const t = useT();
  return (
    <div data-testid="ai-empty" className="flex min-h-0 flex-1 flex-col items-center justify-center gap-4 overflow-y-auto px-5 py-8 text-center">
      <AppLogo className="size-10" />
      <div className="space-y-1.5">
        <h2 className="text-sm font-semibold">{t("ai.empty.title")}</h2>
        <p className="text-xs text-muted-foreground">{t("ai.empty.body")}</p>
      </div>
      <div className="flex w-full max-w-xs flex-col gap-2">
        {SUGGESTIONS.map(({ key, delayMs }) => (
          <button
            key={key}
            type="button"
            data-testid="ai-suggestion"
            className="tavro-pill-in rounded-lg border border-border px-3 py-2 text-left hover:bg-accent"
            style={{ animationDelay: `${delayMs}ms`, animationFillMode: "backwards" }}
            onClick={() => onPick(t(`ai.suggestions.${key}.text`))}
          >
            <div className="text-xs font-medium">{t(`ai.suggestions.${key}.label`)}</div>
            <div className="text-[0.6875rem] text-muted-foreground">{t(`ai.suggestions.${key}.hint`)}</div>
          </button>
        ))}
      </div>
    </div>
  );
}
