import type { VariantProps } from "class-variance-authority";
import * as AlertDialogPrimitive from "radix-ui/alert-dialog";
import type { ComponentProps, ReactNode, Ref } from "react";
import { cn } from "../lib/utils";
import { buttonVariants } from "./button";
import { withFocusReturn } from "./focus-return";

export const AlertDialog = AlertDialogPrimitive.Root;
export const AlertDialogTrigger = AlertDialogPrimitive.Trigger;

export function AlertDialogContent({
  className,
  onCloseAutoFocus,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Content>) {
  return (
    <AlertDialogPrimitive.Portal>
      <AlertDialogPrimitive.Overlay data-slot="alert-dialog-overlay" className="fixed inset-0 z-50 bg-black/50" />
      <AlertDialogPrimitive.Content
        data-slot="alert-dialog-content"
        className={cn(
          "tavro-pill-in fixed top-1/2 left-1/2 z-50 grid w-[calc(100%-2rem)] max-w-md -translate-x-1/2 -translate-y-1/2 gap-4",
          "rounded-xl border border-border bg-background p-5 text-foreground shadow-xl outline-none",
          className,
        )}
        {...props}
        onCloseAutoFocus={withFocusReturn(onCloseAutoFocus)}
      />
    </AlertDialogPrimitive.Portal>
  );
}

export function AlertDialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="alert-dialog-header" className={cn("flex flex-col gap-1.5", className)} {...props} />;
}

export function AlertDialogFooter({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="alert-dialog-footer"
      className={cn("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)}
      {...props}
    />
  );
}

export function AlertDialogTitle({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Title>) {
  return (
    <AlertDialogPrimitive.Title
      data-slot="alert-dialog-title"
      className={cn("text-base font-semibold", className)}
      {...props}
    />
  );
}

export function AlertDialogDescription({
  className,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Description>) {
  return (
    <AlertDialogPrimitive.Description
      data-slot="alert-dialog-description"
      className={cn("text-sm text-muted-foreground", className)}
      {...props}
    />
  );
}

/** The confirming button; `variant="destructive"` for actions that delete or discard. */
export function AlertDialogAction({
  className,
  variant = "default",
  size,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Action> & VariantProps<typeof buttonVariants>) {
  return (
    <AlertDialogPrimitive.Action
      data-slot="alert-dialog-action"
      className={cn(buttonVariants({ variant, size }), className)}
      {...props}
    />
  );
}

export function AlertDialogCancel({
  className,
  variant = "outline",
  size,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Cancel> & VariantProps<typeof buttonVariants>) {
  return (
    <AlertDialogPrimitive.Cancel
      data-slot="alert-dialog-cancel"
      className={cn(buttonVariants({ variant, size }), className)}
      {...props}
    />
  );
}

interface QuestionDialogProps {
  open: boolean;
  title: ReactNode;
  description: ReactNode;
  /** Escape and any other close. */
  onClose: () => void;
  /** The footer's buttons. */
  children: ReactNode;
  testId?: string;
  descriptionClassName?: string;
  contentRef?: Ref<HTMLDivElement>;
}

/** A title, a line of text and a row of buttons. */
export function QuestionDialog(props: QuestionDialogProps) {
  const { open, onClose } = props;
  return (
    <AlertDialog open={open} onOpenChange={(next) => !next && onClose()}>
      <AlertDialogContent ref={props.contentRef} data-testid={props.testId}>
        <AlertDialogHeader>
          <AlertDialogTitle>{props.title}</AlertDialogTitle>
          <AlertDialogDescription className={props.descriptionClassName}>{props.description}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>{props.children}</AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description: ReactNode;
  cancelLabel: ReactNode;
  confirmLabel: ReactNode;
  onConfirm: () => void;
  /** Escape, the cancel button and any other close all cancel. */
  onCancel: () => void;
  testId?: string;
  confirmTestId?: string;
  descriptionClassName?: string;
  contentRef?: Ref<HTMLDivElement>;
  /** Further buttons after the confirming one. */
  children?: ReactNode;
}

/** A question with a cancel and a destructive confirm button. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { onCancel, onConfirm } = props;
  return (
    <QuestionDialog {...props} onClose={onCancel}>
      <AlertDialogCancel onClick={onCancel}>{props.cancelLabel}</AlertDialogCancel>
      <AlertDialogAction variant="destructive" data-testid={props.confirmTestId} onClick={onConfirm}>
        {props.confirmLabel}
      </AlertDialogAction>
      {props.children}
    </QuestionDialog>
  );
}
