// Fenced code in an answer: shell blocks that can be sent to the terminal, other languages
// highlighted with the editor's grammars, and a placeholder while the answer still streams.
import { ComputerTerminal01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ComponentProps, createContext, isValidElement, type ReactNode, useContext, useEffect, useState } from "react";
import { languageOfClass } from "../../editor/languages";
import { cn, whileLive } from "../../lib/utils";
import { useChatStore } from "../chat-store";
import { INSERT_REFUSALS } from "../live-bridge";
import { CopyButton, useFlash } from "./copy-button";
import { highlightCode, isKnownLanguage, normalizeLanguage, SHELL_PROMPTS, shellKind, type ShellKind, type Token } from "./highlight";

/** Whether the text part these code elements belong to is still streaming. */
export const StreamingContext = createContext(false);

/** The plain text of rendered children. */
export function textOf(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === "boolean") return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOf).join("");
  if (isValidElement<{ children?: ReactNode }>(node)) return textOf(node.props.children);
  return "";
}

const PLAIN = new Set(["text", "plaintext", "plain", "txt"]);

type CodeProps = ComponentProps<"code"> & { node?: unknown; "data-block"?: unknown };

/** The markdown renderer's code element. */
export function MarkdownCode({ className, children, node: _node, "data-block": block, ...rest }: CodeProps) {
  const streaming = useContext(StreamingContext);
  const language = languageOfClass(className);
  if (!language) {
    return (
      <code
        {...rest}
        className={cn(
          "rounded-sm bg-muted px-1 py-0.5 font-mono text-[0.85em]",
          block !== undefined && "my-2 block overflow-x-auto whitespace-pre p-2",
        )}
      >
        {children}
      </code>
    );
  }
  const text = textOf(children).replace(/\n$/, "");
  return <CodeCard language={language} text={text} streaming={streaming} />;
}

export function CodeCard({ language, text, streaming }: { language: string; text: string; streaming: boolean }) {
  const shell = shellKind(language);
  const shown = shell ?? normalizeLanguage(language);
  if (streaming) {
    return (
      <div data-code-card="generating" className="my-2 rounded-md border border-border bg-muted/40 px-3 py-2 text-xs">
        <span className="tavro-shimmer text-muted-foreground">
          {PLAIN.has(shown) ? "Generating code…" : `Generating ${shown}…`}
        </span>
      </div>
    );
  }
  return shell ? <ShellCard kind={shell} text={text} /> : <HighlightedCard language={shown} text={text} />;
}

function CardHeader({ language, children }: { language: string; children: ReactNode }) {
  return (
    <div className="flex h-7 items-center gap-1 border-b border-border px-2 text-[11px] text-muted-foreground">
      <span data-code-language className="mr-auto font-mono">
        {language}
      </span>
      {children}
    </div>
  );
}

function ShellCard({ kind, text }: { kind: ShellKind; text: string }) {
  const [sent, flashSent] = useFlash();
  const prompt = SHELL_PROMPTS[kind];
  const lines = text.split("\n");
  const [refused, setRefused] = useState<string | null>(null);
  // Only a shell at its prompt gets the text: a program in front would take it as its own keys.
  const run = () => {
    void useChatStore
      .getState()
      .live.insertAtPrompt(text)
      .then(
        (outcome) => {
          setRefused(outcome === "inserted" ? null : INSERT_REFUSALS[outcome]);
          if (outcome === "inserted") flashSent();
        },
        () => setRefused(INSERT_REFUSALS["no-terminal"]),
      );
  };
  return (
    <div data-code-card={kind} className="my-2 overflow-hidden rounded-md border border-border bg-muted/40">
      <CardHeader language={kind}>
        <button
          type="button"
          aria-label="Run in active terminal"
          title="Run in active terminal"
          onClick={run}
          className="inline-flex h-6 items-center gap-1 rounded-sm px-1.5 hover:bg-accent hover:text-foreground"
        >
          <HugeiconsIcon icon={ComputerTerminal01Icon} size={13} />
          {sent ? "Sent" : "Run"}
        </button>
        <CopyButton text={() => text} label="Copy code" />
      </CardHeader>
      {refused !== null && (
        <div role="status" data-part="insert-refused" className="border-b border-border px-3 py-1 text-[11px] text-muted-foreground">
          {refused}
        </div>
      )}
      <pre
        className={cn(
          "px-3 py-2 font-mono text-xs leading-relaxed",
          lines.length === 1 ? "whitespace-pre-wrap break-all" : "overflow-x-auto whitespace-pre",
        )}
      >
        {lines.map((line, i) => (
          <div key={i}>
            <span aria-hidden className="mr-2 select-none text-muted-foreground">
              {prompt}
            </span>
            {line}
          </div>
        ))}
      </pre>
    </div>
  );
}

function HighlightedCard({ language, text }: { language: string; text: string }) {
  const [tokens, setTokens] = useState<Token[] | null>(null);
  useEffect(() => {
    setTokens(null);
    if (!isKnownLanguage(language)) return;
    return whileLive(highlightCode(text, language), setTokens);
  }, [language, text]);
  return (
    <div data-code-card={language} className="my-2 overflow-hidden rounded-md border border-border bg-muted/40">
      <CardHeader language={language}>
        <CopyButton text={() => text} label="Copy code" />
      </CardHeader>
      <pre className="overflow-x-auto whitespace-pre px-3 py-2 font-mono text-xs leading-relaxed">
        <code data-highlighted={tokens ? "" : undefined}>
          {tokens
            ? tokens.map((t, i) =>
                t.cls ? (
                  <span key={i} className={t.cls}>
                    {t.text}
                  </span>
                ) : (
                  t.text
                ),
              )
            : text}
        </code>
      </pre>
    </div>
  );
}
