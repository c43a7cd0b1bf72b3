// The Agents section's dialogs for personas: the editor of a custom persona and the read-only view
// of a built-in one, plus the frame and fields the snippet editor shares with them.
import { HugeiconsIcon } from "@hugeicons/react";
import { Dialog } from "radix-ui";
import { type ComponentProps, type ReactNode, useId } from "react";
import type { AgentPersona } from "../../ai/agents-store";
import { personaIcon } from "../../ai/panel/AgentSwitcher";
import { type TFunction, useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Badge, Button, ConfirmDialog, Input, returnFocusOnClose } from "../../ui";

/** The icon keys the editor offers, in this order; any other key draws as sparkles. */
export const PERSONA_ICONS = ["coder", "architect", "reviewer", "security", "designer", "spark"] as const;

/** A built-in persona's description in the window's language, a custom one's as stored. */
export function personaDescription(t: TFunction, persona: AgentPersona): string {
  return persona.builtIn ? t(`ai.builtinAgents.${persona.id.replace(/^builtin:/, "")}`) : persona.description;
}

/** A dialog that any close (Escape, outside click, its Cancel) dismisses without keeping anything. */
export function FormDialog({
  open,
  onClose,
  title,
  children,
  footer,
  testId,
  wide = false,
}: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children: ReactNode;
  footer: ReactNode;
  testId?: string;
  wide?: boolean;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          data-testid={testId}
          aria-describedby={undefined}
          onCloseAutoFocus={returnFocusOnClose}
          className={cn(
            "tavro-pill-in fixed top-1/2 left-1/2 z-50 grid max-h-[calc(100vh-2rem)] w-[calc(100%-2rem)] -translate-x-1/2 -translate-y-1/2 gap-4 overflow-y-auto",
            "rounded-xl border border-border bg-popover p-5 text-popover-foreground shadow-2xl",
            wide ? "max-w-xl" : "max-w-md",
          )}
        >
          <Dialog.Title className="flex items-center gap-2 text-base font-semibold">{title}</Dialog.Title>
          {children}
          <div className="flex justify-end gap-2">{footer}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** A labelled field: the label, the control and an optional note under it. */
export function Field({ label, note, children }: { label: string; note?: ReactNode; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="grid gap-1.5">
      <label htmlFor={id} className="text-xs font-medium">
        {label}
      </label>
      {children(id)}
      {note}
    </div>
  );
}

export function TextArea({ className, ...props }: ComponentProps<"textarea">) {
  return (
    <textarea
      spellCheck={false}
      className={cn(
        "min-h-[7rem] w-full resize-y rounded-md border border-input bg-transparent px-2.5 py-2 text-sm outline-none placeholder:text-muted-foreground",
        "focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/40",
        className,
      )}
      {...props}
    />
  );
}

/** A labelled text field of a draft: one line, or several with `multiline`. */
export function DraftField({
  label,
  testId,
  value,
  placeholder,
  onChange,
  multiline = false,
  className,
}: {
  label: string;
  testId: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
  multiline?: boolean;
  className?: string;
}) {
  const shared = { "data-testid": testId, value, placeholder, className };
  return (
    <Field label={label}>
      {(id) =>
        multiline ? (
          <TextArea id={id} {...shared} onChange={(e) => onChange(e.target.value)} />
        ) : (
          <Input id={id} {...shared} onChange={(e) => onChange(e.target.value)} />
        )
      }
    </Field>
  );
}

/**
 * Asks before deleting a listed agent or snippet; `testId` is the list's prefix ("persona",
 * "snippet"), `noun` names its texts (`deleteAgentTitle`, `deleteAgentBody`, with the item's name).
 */
export function DeleteDialog({
  item,
  testId,
  noun,
  onClose,
  onDelete,
}: {
  item: { id: string; name: string } | null;
  testId: string;
  noun: "Agent" | "Snippet";
  onClose: () => void;
  onDelete: (id: string) => void;
}) {
  const t = useT();
  const k = "settings.sections.agents";
  return (
    <ConfirmDialog
      open={item !== null}
      testId={`${testId}-delete-dialog`}
      confirmTestId={`${testId}-delete-confirm`}
      title={t(`${k}.delete${noun}Title`)}
      description={t(`${k}.delete${noun}Body`, { name: item?.name ?? "" })}
      cancelLabel={t(`${k}.cancel`)}
      confirmLabel={t(`${k}.deleteConfirm`)}
      onCancel={onClose}
      onConfirm={() => {
        if (item) onDelete(item.id);
        onClose();
      }}
    />
  );
}

/** Whether the persona editor may save: a name and instructions that are more than blanks. */
export const canSavePersona = (p: Pick<AgentPersona, "name" | "instructions">): boolean => p.name.trim() !== "" && p.instructions.trim() !== "";

export function PersonaEditor({
  draft,
  isNew,
  onChange,
  onSave,
  onClose,
}: {
  /** The persona being edited; null while the editor is closed. */
  draft: AgentPersona | null;
  isNew: boolean;
  onChange: (next: AgentPersona) => void;
  onSave: (persona: AgentPersona) => void;
  onClose: () => void;
}) {
  const t = useT();
  const k = "settings.sections.agents";
  const set = (patch: Partial<AgentPersona>) => draft && onChange({ ...draft, ...patch });
  return (
    <FormDialog
      open={draft !== null}
      onClose={onClose}
      testId="persona-editor"
      wide
      title={t(isNew ? `${k}.newAgent` : `${k}.editAgent`)}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t(`${k}.cancel`)}
          </Button>
          <Button data-testid="persona-save" disabled={!draft || !canSavePersona(draft)} onClick={() => draft && onSave({ ...draft, builtIn: false })}>
            {t(`${k}.save`)}
          </Button>
        </>
      }
    >
      {draft && (
        <div className="grid gap-3">
          <div className="grid gap-1.5">
            <span className="text-xs font-medium">{t(`${k}.iconLabel`)}</span>
            <div role="radiogroup" aria-label={t(`${k}.iconLabel`)} className="flex gap-1.5">
              {PERSONA_ICONS.map((icon) => (
                <button
                  key={icon}
                  type="button"
                  role="radio"
                  aria-checked={draft.icon === icon}
                  aria-label={icon}
                  data-testid={`persona-icon-${icon}`}
                  onClick={() => set({ icon })}
                  className={cn(
                    "flex size-8 items-center justify-center rounded-md border border-border outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50",
                    draft.icon === icon && "border-primary bg-primary/10 text-primary",
                  )}
                >
                  <HugeiconsIcon icon={personaIcon(icon)} size={15} strokeWidth={1.75} />
                </button>
              ))}
            </div>
          </div>
          <DraftField label={t(`${k}.nameLabel`)} testId="persona-name" value={draft.name} placeholder={t(`${k}.agentNamePlaceholder`)} onChange={(name) => set({ name })} />
          <DraftField
            label={t(`${k}.descriptionLabel`)}
            testId="persona-description"
            value={draft.description}
            placeholder={t(`${k}.agentDescriptionPlaceholder`)}
            onChange={(description) => set({ description })}
          />
          <DraftField
            multiline
            label={t(`${k}.instructionsLabel`)}
            testId="persona-instructions"
            value={draft.instructions}
            placeholder={t(`${k}.agentInstructionsPlaceholder`)}
            onChange={(instructions) => set({ instructions })}
          />
        </div>
      )}
    </FormDialog>
  );
}

export function PersonaViewer({ persona, onClose }: { persona: AgentPersona | null; onClose: () => void }) {
  const t = useT();
  const k = "settings.sections.agents";
  return (
    <FormDialog
      open={persona !== null}
      onClose={onClose}
      testId="persona-viewer"
      wide
      title={
        persona && (
          <>
            <HugeiconsIcon icon={personaIcon(persona.icon)} size={16} strokeWidth={1.75} />
            {persona.name}
            <Badge variant="muted">{t(`${k}.builtIn`)}</Badge>
          </>
        )
      }
      footer={
        <Button variant="outline" onClick={onClose}>
          {t(`${k}.close`)}
        </Button>
      }
    >
      {persona && (
        <div className="grid gap-3">
          <p className="text-sm text-muted-foreground">{personaDescription(t, persona)}</p>
          <div className="grid gap-1.5">
            <span className="text-xs font-medium">{t(`${k}.instructionsLabel`)}</span>
            <pre data-testid="persona-viewer-instructions" className="max-h-80 overflow-auto rounded-md border border-border bg-muted/40 p-3 font-mono text-xs whitespace-pre-wrap select-text">
              {persona.instructions}
            </pre>
          </div>
        </div>
      )}
    </FormDialog>
  );
}
