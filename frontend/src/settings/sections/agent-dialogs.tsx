// The Agents section's dialogs for personas: the editor of a custom persona and the read-only view
// of a built-in one, plus the frame and fields the snippet editor shares with them.
import { HugeiconsIcon } from "@hugeicons/react";
import * as Dialog from "radix-ui/dialog";
import { type ComponentProps, type ReactNode, useId } from "react";
import type { AgentPersona } from "../../ai/agents-store";
import { personaIcon } from "../../ai/panel/AgentSwitcher";
import { type TFunction, useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Badge, Button, Input, returnFocusOnClose } from "../../ui";
import { ConfirmDialog } from "../../ui/alert-dialog";

const K = "settings.sections.agents";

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

/** What a draft dialog edits; its texts are named after it ("newAgent", "snippetNamePlaceholder"). */
type DraftNoun = "agent" | "snippet";
const capital = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

/** The frame of the persona and snippet editors: a new or edit title, Cancel, and Save while the draft may be saved. */
export function DraftDialog<D>({
  draft,
  isNew,
  noun,
  testId,
  canSave,
  onSave,
  onClose,
  children,
}: {
  draft: D | null;
  isNew: boolean;
  noun: DraftNoun;
  testId: string;
  canSave: (draft: D) => boolean;
  onSave: (draft: D) => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const t = useT();
  return (
    <FormDialog
      open={draft !== null}
      onClose={onClose}
      testId={`${testId}-editor`}
      wide
      title={t(`${K}.${isNew ? "new" : "edit"}${capital(noun)}`)}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t(`${K}.cancel`)}
          </Button>
          <Button data-testid={`${testId}-save`} disabled={draft === null || !canSave(draft)} onClick={() => draft !== null && onSave(draft)}>
            {t(`${K}.save`)}
          </Button>
        </>
      }
    >
      {children}
    </FormDialog>
  );
}

/**
 * The name, description and long text (`body`) of a persona or snippet draft: test ids `testId`
 * and the field ("persona-name"), placeholders the texts of `noun` ("agentNamePlaceholder").
 */
export function DraftTexts<B extends "instructions" | "content">({
  draft,
  set,
  testId,
  noun,
  body,
  bodyClassName,
}: {
  draft: Record<"name" | "description" | B, string>;
  set: (patch: Partial<Record<"name" | "description" | B, string>>) => void;
  testId: string;
  noun: DraftNoun;
  body: B;
  bodyClassName?: string;
}) {
  const t = useT();
  const field = (name: "name" | "description" | B, multiline = false, className?: string) => (
    <DraftField
      multiline={multiline}
      label={t(`${K}.${name}Label`)}
      testId={`${testId}-${name}`}
      className={className}
      value={draft[name]}
      placeholder={t(`${K}.${noun}${capital(name)}Placeholder`)}
      onChange={(value) => set({ [name]: value } as Partial<Record<"name" | "description" | B, string>>)}
    />
  );
  return (
    <>
      {field("name")}
      {field("description")}
      {field(body, true, bodyClassName)}
    </>
  );
}

/**
 * Asks before deleting a listed agent or snippet; `testId` is the list's prefix ("persona",
 * "snippet"), `noun` names its texts ("deleteAgentTitle", "deleteAgentBody" with the item's name).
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
  noun: DraftNoun;
  onClose: () => void;
  onDelete: (id: string) => void;
}) {
  const t = useT();
  return (
    <ConfirmDialog
      open={item !== null}
      testId={`${testId}-delete-dialog`}
      confirmTestId={`${testId}-delete-confirm`}
      title={t(`${K}.delete${capital(noun)}Title`)}
      description={t(`${K}.delete${capital(noun)}Body`, { name: item?.name ?? "" })}
      cancelLabel={t(`${K}.cancel`)}
      confirmLabel={t(`${K}.deleteConfirm`)}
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
  const set = (patch: Partial<AgentPersona>) => draft && onChange({ ...draft, ...patch });
  return (
    <DraftDialog draft={draft} isNew={isNew} noun="agent" testId="persona" canSave={canSavePersona} onSave={(p) => onSave({ ...p, builtIn: false })} onClose={onClose}>
      {draft && (
        <div className="grid gap-3">
          <div className="grid gap-1.5">
            <span className="text-xs font-medium">{t(`${K}.iconLabel`)}</span>
            <div role="radiogroup" aria-label={t(`${K}.iconLabel`)} className="flex gap-1.5">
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
          <DraftTexts draft={draft} set={set} testId="persona" noun="agent" body="instructions" />
        </div>
      )}
    </DraftDialog>
  );
}

export function PersonaViewer({ persona, onClose }: { persona: AgentPersona | null; onClose: () => void }) {
  const t = useT();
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
            <Badge variant="muted">{t(`${K}.builtIn`)}</Badge>
          </>
        )
      }
      footer={
        <Button variant="outline" onClick={onClose}>
          {t(`${K}.close`)}
        </Button>
      }
    >
      {persona && (
        <div className="grid gap-3">
          <p className="text-sm text-muted-foreground">{personaDescription(t, persona)}</p>
          <div className="grid gap-1.5">
            <span className="text-xs font-medium">{t(`${K}.instructionsLabel`)}</span>
            <pre data-testid="persona-viewer-instructions" className="max-h-80 overflow-auto rounded-md border border-border bg-muted/40 p-3 font-mono text-xs whitespace-pre-wrap select-text">
              {persona.instructions}
            </pre>
          </div>
        </div>
      )}
    </FormDialog>
  );
}
