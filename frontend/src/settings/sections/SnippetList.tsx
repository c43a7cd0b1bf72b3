// The user's snippets in the Agents section: the list with its New, Edit and Delete, and the
// editor dialog. Every change goes through the snippets store, which tells the other windows.
import { Add01Icon, Delete02Icon, Edit02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useState } from "react";
import { isValidHandle, newSnippetId, normalizeHandle, type Snippet, useSnippetsStore } from "../../ai/snippets";
import { type TFunction, useT } from "../../i18n";
import { Button, Input } from "../../ui";
import { GroupCaption, logWrite } from "../widgets";
import { DeleteDialog, DraftDialog, DraftTexts, Field } from "./agent-dialogs";

const K = "settings.sections.agents";

/** A translated line with its `{handle}` placeholder drawn as the code text "#handle". */
export function withHandle(text: string) {
  const [before, after] = text.split("{handle}");
  return (
    <>
      {before}
      {after !== undefined && (
        <>
          <code className="rounded bg-muted px-1 font-mono text-[0.95em]">#handle</code>
          {after}
        </>
      )}
    </>
  );
}

export type HandleProblem = "handleRequired" | "handleInvalid" | "handleInUse";

/** What is wrong with the edited snippet's handle, first match wins; null when nothing. */
export function handleProblem(draft: Pick<Snippet, "id" | "handle">, list: readonly Snippet[]): HandleProblem | null {
  if (draft.handle === "") return "handleRequired";
  if (!isValidHandle(draft.handle)) return "handleInvalid";
  if (list.some((s) => s.id !== draft.id && s.handle === draft.handle)) return "handleInUse";
  return null;
}

export const canSaveSnippet = (draft: Snippet, list: readonly Snippet[]): boolean =>
  handleProblem(draft, list) === null && draft.name.trim() !== "" && draft.content.trim() !== "";

const emptySnippet = (): Snippet => ({ id: newSnippetId(), handle: "", name: "", description: "", content: "" });

export function SnippetList() {
  const t = useT();
  const snippets = useSnippetsStore((s) => s.snippets);
  const [editing, setEditing] = useState<Snippet | null>(null);
  const [deleting, setDeleting] = useState<Snippet | null>(null);

  return (
    <section data-testid="snippets">
      <GroupCaption
        right={
          <Button size="xs" variant="outline" data-testid="snippet-new" onClick={() => setEditing(emptySnippet())}>
            <HugeiconsIcon icon={Add01Icon} />
            {t(`${K}.newSnippet`)}
          </Button>
        }
      >
        {t(`${K}.snippetsLabel`)}
      </GroupCaption>
      <p className="mb-2 text-[10.5px] leading-snug text-muted-foreground">{withHandle(t(`${K}.snippetsDescription`))}</p>
      {snippets.length === 0 ? (
        <div data-testid="snippets-empty" className="rounded-lg border border-dashed border-border px-3.5 py-4 text-center text-xs text-muted-foreground">
          {withHandle(t(`${K}.snippetsEmpty`))}
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {snippets.map((s) => (
            <li key={s.id} data-testid="snippet-row" data-handle={s.handle} className="flex items-center gap-3 rounded-lg border border-border bg-card/40 px-3.5 py-2.5">
              <code className="shrink-0 rounded bg-muted px-1.5 py-0.5 font-mono text-[11px]">#{s.handle}</code>
              <div className="min-w-0 flex-1">
                <div className="truncate text-[12.5px] font-medium">{s.name}</div>
                {s.description !== "" && <div className="truncate text-[10.5px] text-muted-foreground">{s.description}</div>}
              </div>
              <Button size="icon-xs" variant="ghost" title={t(`${K}.edit`)} aria-label={t(`${K}.edit`)} data-testid="snippet-edit" onClick={() => setEditing({ ...s })}>
                <HugeiconsIcon icon={Edit02Icon} />
              </Button>
              <Button size="icon-xs" variant="ghost" title={t(`${K}.delete`)} aria-label={t(`${K}.delete`)} data-testid="snippet-delete" onClick={() => setDeleting(s)}>
                <HugeiconsIcon icon={Delete02Icon} />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <SnippetEditor
        draft={editing}
        list={snippets}
        onChange={setEditing}
        onClose={() => setEditing(null)}
        onSave={(snippet) => {
          setEditing(null);
          useSnippetsStore.getState().upsert(snippet).catch(logWrite("saving the snippet"));
        }}
      />
      <DeleteDialog
        item={deleting}
        testId="snippet"
        noun="snippet"
        onClose={() => setDeleting(null)}
        onDelete={(id) => useSnippetsStore.getState().remove(id).catch(logWrite("deleting the snippet"))}
      />
    </section>
  );
}

function handleNote(t: TFunction, problem: HandleProblem | null) {
  if (problem === null) return undefined;
  return (
    <p data-testid="snippet-handle-problem" className="text-xs text-destructive">
      {t(`${K}.${problem}`)}
    </p>
  );
}

function SnippetEditor({
  draft,
  list,
  onChange,
  onSave,
  onClose,
}: {
  draft: Snippet | null;
  list: readonly Snippet[];
  onChange: (next: Snippet) => void;
  onSave: (snippet: Snippet) => void;
  onClose: () => void;
}) {
  const t = useT();
  const set = (patch: Partial<Snippet>) => draft && onChange({ ...draft, ...patch });
  const isEdit = draft !== null && list.some((s) => s.id === draft.id);
  const problem = draft ? handleProblem(draft, list) : null;
  return (
    <DraftDialog draft={draft} isNew={!isEdit} noun="snippet" testId="snippet" canSave={(d) => canSaveSnippet(d, list)} onSave={onSave} onClose={onClose}>
      {draft && (
        <div className="grid gap-3">
          <Field label={t(`${K}.handleLabel`)} note={handleNote(t, problem)}>
            {(id) => (
              <div className="flex items-center rounded-md border border-input focus-within:border-ring focus-within:ring-2 focus-within:ring-ring/40">
                <span className="pl-2.5 font-mono text-sm text-muted-foreground">#</span>
                <Input
                  id={id}
                  data-testid="snippet-handle"
                  aria-invalid={problem !== null}
                  value={draft.handle}
                  placeholder="review"
                  className="border-0 pl-0.5 font-mono focus-visible:ring-0"
                  onChange={(e) => set({ handle: normalizeHandle(e.target.value) })}
                />
              </div>
            )}
          </Field>
          <DraftTexts draft={draft} set={set} testId="snippet" noun="snippet" body="content" bodyClassName="font-mono text-xs" />
        </div>
      )}
    </DraftDialog>
  );
}
