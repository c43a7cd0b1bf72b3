// Where the user pastes the code the browser shows after approving the sign-in.
import { useState } from "react";
import { useT } from "../../i18n";
import { nativeOpener } from "../../lib/native-plugins";
import { Button, Spinner } from "../../ui";

const KEY = "settings.sections.models.claude.";

export function SignInCodeField({
  submitCode,
  submitting,
  url,
}: {
  submitCode: (code: string) => unknown;
  submitting: boolean;
  url: string | null;
}) {
  const t = useT();
  const [text, setText] = useState("");
  const code = text.trim();
  const canSubmit = code !== "" && !submitting;
  // The input keeps its text: a mistyped code can be mended and sent again.
  const submit = () => {
    if (canSubmit) void submitCode(code);
  };
  return (
    <div data-testid="signin-code-field" className="flex flex-col gap-1.5">
      <p className="text-xs text-muted-foreground">{t(`${KEY}pasteHint`)}</p>
      <div className="flex items-center gap-1.5">
        <input
          data-testid="signin-code-input"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
            e.preventDefault();
            submit();
          }}
          placeholder={t(`${KEY}pastePlaceholder`)}
          aria-label={t(`${KEY}pastePlaceholder`)}
          disabled={submitting}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          className="h-7 min-w-0 flex-1 rounded-md border border-input bg-background px-2 font-mono text-xs outline-none select-text focus-visible:ring-2 focus-visible:ring-ring/50 disabled:opacity-60"
        />
        <Button data-testid="signin-code-submit" size="xs" onClick={submit} disabled={!canSubmit}>
          {submitting ? (
            <>
              <Spinner className="size-3" label={t(`${KEY}pasteSubmitting`)} />
              {t(`${KEY}pasteSubmitting`)}
            </>
          ) : (
            t(`${KEY}pasteSubmit`)
          )}
        </Button>
      </div>
      {url && (
        <a
          data-testid="signin-reopen"
          href={url}
          target="_blank"
          rel="noopener noreferrer"
          // The system browser, not a window of this application.
          onClick={(e) => {
            e.preventDefault();
            nativeOpener.openUrl(url).catch((error: unknown) => console.error("[tavro] opening the sign-in page failed:", error));
          }}
          className="w-fit text-xs text-primary underline-offset-4 hover:underline"
        >
          {t(`${KEY}pasteReopen`)}
        </a>
      )}
    </div>
  );
}
