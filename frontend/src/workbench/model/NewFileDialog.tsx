// The "New file" dialog: a name relative to the workspace root, created and opened pinned.
import * as Dialog from "radix-ui/dialog";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../lib/utils";
import { Button, Input, returnFocusOnClose } from "../../ui";
import { shellTextNow, useShellText } from "../frame/texts";

/** The path a typed name stands for, or the reason it cannot be created (in the UI language). */
export function newFilePath(root: string | null, name: string): { path: string } | { error: string } {
  const n = name.trim();
  if (n === "") return { error: shellTextNow("frame.newFile.nameRequired") };
  if (n.includes("..")) return { error: shellTextNow("frame.newFile.notRelative") };
  if (!root) return { error: shellTextNow("frame.newFile.noRoot") };
  if (n.startsWith("/")) return { path: n };
  return { path: `${root.replace(/\/+$/, "")}/${n}` };
}

export { newFileDialogStore, openNewFileDialog, useNewFileDialogOpen } from "./new-file-dialog-store";

export interface NewFileDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The explorer root, else the home folder. */
  root: string | null;
  createFile: (path: string) => Promise<unknown>;
  /** Opens the created file as a pinned editor tab. */
  onCreated: (path: string) => void;
}

const INITIAL_NAME = "untitled.txt";

export function NewFileDialog({ open, onOpenChange, root, createFile, onCreated }: NewFileDialogProps) {
  const text = useShellText();
  const [name, setName] = useState(INITIAL_NAME);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setName(INITIAL_NAME);
    setError(null);
    setBusy(false);
  }, [open]);

  const preview = !root ? "—" : name.trim() === "" ? "…" : `${root.replace(/\/+$/, "")}/${name.trim()}`;

  const create = async () => {
    if (busy) return;
    const target = newFilePath(root, name);
    if ("error" in target) {
      setError(target.error);
      return;
    }
    setBusy(true);
    try {
      await createFile(target.path);
      onOpenChange(false);
      onCreated(target.path);
    } catch (err) {
      setError(errorText(err, String(err)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          onCloseAutoFocus={returnFocusOnClose}
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            const el = input.current;
            if (!el) return;
            el.focus();
            // The name without its extension is selected, ready to be typed over.
            const dot = el.value.lastIndexOf(".");
            el.setSelectionRange(0, dot > 0 ? dot : el.value.length);
          }}
          className="tavro-pill-in fixed top-1/2 left-1/2 z-50 grid w-[28rem] max-w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-xl border border-border bg-popover p-5 text-popover-foreground shadow-2xl"
        >
          <Dialog.Title className="text-base font-semibold">{text("frame.newFile.title")}</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">
            {text("frame.newFile.description")}
          </Dialog.Description>
          <form
            className="grid gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void create();
            }}
          >
            <Input
              ref={input}
              aria-label={text("frame.newFile.name")}
              value={name}
              placeholder="example.ts"
              aria-invalid={error !== null}
              onChange={(e) => {
                setName(e.target.value);
                setError(null);
              }}
            />
            <p className={error ? "text-xs text-destructive" : "truncate text-xs text-muted-foreground"} data-testid="new-file-preview">
              {error ?? preview}
            </p>
            <div className="flex justify-end gap-2 pt-1">
              <Dialog.Close asChild>
                <Button variant="outline">{text("frame.newFile.cancel")}</Button>
              </Dialog.Close>
              <Button type="submit" disabled={busy}>
                {text("frame.newFile.create")}
              </Button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
