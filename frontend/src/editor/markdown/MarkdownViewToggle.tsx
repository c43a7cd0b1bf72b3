// Rendered / Raw switch of Markdown tabs.
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";

export interface MarkdownViewToggleProps {
  mode: "rendered" | "raw";
  onChange: (view: "rendered" | "raw") => void;
  renderedDisabled?: boolean;
  renderedHint?: string;
}

export function MarkdownViewToggle({ mode, onChange, renderedDisabled, renderedHint }: MarkdownViewToggleProps) {
  const t = useT();
  const button = (view: "rendered" | "raw", label: string, disabled = false, title?: string) => (
    <button
      type="button"
      aria-pressed={mode === view}
      disabled={disabled}
      title={title}
      onClick={() => view !== mode && onChange(view)}
      className={cn("rounded px-2 py-0.5 text-[11px] disabled:opacity-50", mode === view ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:text-foreground")}
    >
      {label}
    </button>
  );
  return (
    <div className="absolute top-2 right-3 z-10 flex gap-0.5 rounded-md border border-border bg-popover p-0.5" data-testid="markdown-toggle">
      {button("rendered", t("markdown.toggle.rendered"), !!renderedDisabled, renderedDisabled ? (renderedHint ?? t("markdown.toggle.saveToPreview")) : undefined)}
      {button("raw", t("markdown.toggle.raw"))}
    </div>
  );
}
