// What the Extensions sub-pages share: the page header with its info mark and its one button, the
// rows of their lists, an empty-state panel and a dialog frame.
import { InformationCircleIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import * as Dialog from "radix-ui/dialog";
import type { ComponentProps, ReactNode } from "react";
import { useT } from "../../../i18n";
import { cn } from "../../../lib/utils";
import { Button, SimpleTooltip } from "../../../ui";

/** An info mark whose tooltip explains the thing beside it. */
export function InfoMark({ label, text, testId }: { label: string; text: string; testId?: string }) {
  return (
    <SimpleTooltip content={<span className="block max-w-72">{text}</span>} delayDuration={200}>
      <span role="img" tabIndex={0} aria-label={label} data-testid={testId} className="inline-flex cursor-help text-muted-foreground">
        <HugeiconsIcon icon={InformationCircleIcon} size={14} />
      </span>
    </SimpleTooltip>
  );
}

/** A page's title with its info mark, and its description: the texts `title`, `infoAria`, `info` and `description` of the page's keys. */
/** The button at a page header's end. */
export interface PageAction {
  label: string;
  testId: string;
  onClick: () => void;
  icon?: IconSvgElement;
  disabled?: boolean;
}

export function PageHeader({ keys, action }: { keys: (key: string) => string; action: PageAction }) {
  const t = useT();
  return (
    <header className="mb-4 flex items-start justify-between gap-3">
      <div className="min-w-0">
        <h3 data-testid="extensions-page-title" className="flex items-center gap-1.5 text-sm font-semibold">
          {t(keys("title"))}
          <InfoMark label={t(keys("infoAria"))} text={t(keys("info"))} />
        </h3>
        <p className="mt-0.5 text-xs text-muted-foreground">{t(keys("description"))}</p>
      </div>
      <Button size="sm" variant="outline" data-testid={action.testId} disabled={action.disabled} onClick={action.onClick}>
        {action.icon && <HugeiconsIcon icon={action.icon} size={14} />}
        {action.label}
      </Button>
    </header>
  );
}

/** A row of a page's list: a card with its parts side by side. */
export function CardRow({ className, ...props }: ComponentProps<"li">) {
  return <li className={cn("flex items-center gap-3 rounded-lg border border-border bg-card/40 px-3.5 py-2.5", className)} {...props} />;
}

export function Panel({ testId, children, className }: { testId?: string; children: ReactNode; className?: string }) {
  return (
    <div data-testid={testId} className={cn("rounded-lg border border-dashed border-border px-4 py-6 text-center text-xs text-muted-foreground", className)}>
      {children}
    </div>
  );
}

/** A modal dialog; `onOpenChange(false)` comes from Escape and clicks outside. */
export function SettingsDialog({
  open,
  onOpenChange,
  title,
  description,
  children,
  testId,
  wide = false,
  onOpenAutoFocus,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children: ReactNode;
  testId: string;
  wide?: boolean;
  onOpenAutoFocus?: (event: Event) => void;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          data-testid={testId}
          onOpenAutoFocus={onOpenAutoFocus}
          className={cn(
            "fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-lg border border-border bg-popover p-5 text-popover-foreground shadow-lg",
            wide ? "w-[36rem] max-w-[calc(100%-2rem)]" : "w-[28rem] max-w-[calc(100%-2rem)]",
          )}
        >
          <Dialog.Title className="flex items-center gap-2 text-sm font-semibold">{title}</Dialog.Title>
          {description ? (
            <Dialog.Description className="text-xs text-muted-foreground">{description}</Dialog.Description>
          ) : (
            <Dialog.Description className="sr-only">{title}</Dialog.Description>
          )}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
