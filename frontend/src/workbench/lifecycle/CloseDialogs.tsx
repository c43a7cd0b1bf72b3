// The modal questions of the window lifecycle: closing unsaved or busy tabs, quitting with unsaved
// edits or a running program, and the messages of a refused environment switch.
import { type RefObject, useEffect, useRef } from "react";
import { AlertDialogAction, ConfirmDialog, type ConfirmDialogProps, QuestionDialog } from "../../ui/alert-dialog";
import { useWorkbenchTabs } from "../model/store";
import { type ShellText, useShellText } from "../frame/texts";
import { lifecycle, type PendingKind, useLifecycle } from "./lifecycle";

/** A press outside the dialog counts as cancelling, as Escape does. */
function useCancelOnOutsidePress(open: boolean, content: RefObject<HTMLDivElement | null>, onCancel: () => void) {
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const box = content.current;
      if (box && event.target instanceof Node && !box.contains(event.target)) cancel.current();
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [open, content]);
}

function Question(props: ConfirmDialogProps) {
  const content = useRef<HTMLDivElement>(null);
  useCancelOnOutsidePress(props.open, content, props.onCancel);
  return <ConfirmDialog {...props} contentRef={content} />;
}

function useTitleOf(tabId: number | null): string {
  return useWorkbenchTabs((s) => (tabId === null ? "" : (s.tabs.find((t) => t.id === tabId)?.title ?? "")));
}

function unsavedText(text: ShellText, title: string): string {
  return title ? text("lifecycle.unsavedNamed", { title }) : text("lifecycle.unsaved");
}

function quitUnsavedText(text: ShellText, count: number, title: string): string {
  if (count > 1) return text("lifecycle.quitUnsavedMany", { count });
  return title ? text("lifecycle.quitUnsavedNamed", { title }) : text("lifecycle.quitUnsaved");
}

/** Closing the window with unsaved edits: save them, drop them, or keep the window. */
function QuitUnsavedQuestion({ ids }: { ids: number[] | null }) {
  const text = useShellText();
  const ops = lifecycle();
  const title = useTitleOf(ids?.[0] ?? null);
  const count = ids?.length ?? 0;
  return (
    <Question
      testId="dialog-quit-unsaved"
      open={ids !== null}
      title={text("lifecycle.unsavedTitle")}
      description={quitUnsavedText(text, count, title)}
      cancelLabel={text("lifecycle.cancel")}
      confirmLabel={text("lifecycle.dontSave")}
      onConfirm={() => void ops.discardAndQuit()}
      onCancel={() => ops.cancelQuitUnsaved()}
    >
      <AlertDialogAction onClick={() => void ops.saveAndQuit()}>
        {text(count > 1 ? "lifecycle.saveAll" : "lifecycle.save")}
      </AlertDialogAction>
    </Question>
  );
}

function deletedText(text: ShellText, count: number, title: string): string {
  if (count > 1) return text("lifecycle.deletedMany", { count });
  return title ? text("lifecycle.deletedNamed", { title }) : text("lifecycle.deleted");
}

export function CloseDialogs() {
  const text = useShellText();
  const unsaved = useLifecycle((s) => s.pendingUnsaved);
  const running = useLifecycle((s) => s.pendingRunning);
  const runningPane = useLifecycle((s) => s.pendingPane);
  const group = useLifecycle((s) => s.pendingGroup);
  const deleted = useLifecycle((s) => s.pendingDeleted);
  const quitShown = useLifecycle((s) => s.quitShown);
  const quitUnsaved = useLifecycle((s) => s.pendingQuitUnsaved);
  const alert = useLifecycle((s) => s.alert);
  const unsavedTitle = useTitleOf(unsaved);
  const groupTitle = useTitleOf(group?.[0] ?? null);
  const deletedTitle = useTitleOf(deleted?.[0] ?? null);
  const ops = lifecycle();

  // The questions before a close that waits on them: "Close anyway" goes on, "Cancel" keeps the tabs.
  const unsavedTitleText = text("lifecycle.unsavedTitle");
  const runningTitleText = text("lifecycle.runningTitle");
  const groupCount = group?.length ?? 0;
  const pending: Array<{ kind: PendingKind; testId: string; open: boolean; title: string; description: string }> = [
    { kind: "unsaved", testId: "dialog-unsaved", open: unsaved !== null, title: unsavedTitleText, description: unsavedText(text, unsavedTitle) },
    { kind: "running", testId: "dialog-running", open: running !== null, title: runningTitleText, description: text("lifecycle.running") },
    { kind: "pane", testId: "dialog-running-pane", open: runningPane !== null, title: runningTitleText, description: text("lifecycle.runningPane") },
    {
      kind: "group",
      testId: "dialog-group",
      open: group !== null,
      title: unsavedTitleText,
      description: groupCount > 1 ? text("lifecycle.groupMany", { count: groupCount }) : unsavedText(text, groupTitle),
    },
    { kind: "deleted", testId: "dialog-deleted", open: deleted !== null, title: unsavedTitleText, description: deletedText(text, deleted?.length ?? 0, deletedTitle) },
  ];

  return (
    <>
      {pending.map(({ kind, ...question }) => (
        <Question
          key={kind}
          {...question}
          onConfirm={() => ops.confirmPending(kind)}
          onCancel={() => ops.cancelPending(kind)}
          cancelLabel={text("lifecycle.cancel")}
          confirmLabel={text("lifecycle.closeAnyway")}
        />
      ))}
      <QuitUnsavedQuestion ids={quitUnsaved} />
      <Question
        testId="dialog-quit"
        open={quitShown}
        title={text("lifecycle.quitTitle")}
        description={text("lifecycle.quit")}
        confirmLabel={text("lifecycle.quitAnyway")}
        cancelLabel={text("lifecycle.cancel")}
        onConfirm={() => ops.confirmQuit()}
        onCancel={() => ops.cancelQuit()}
      />
      <QuestionDialog
        testId="dialog-alert"
        open={alert !== null}
        title={text("frame.workspaceEnv")}
        description={alert}
        onClose={() => ops.dismissAlert()}
      >
        <AlertDialogAction onClick={() => ops.dismissAlert()}>{text("lifecycle.ok")}</AlertDialogAction>
      </QuestionDialog>
    </>
  );
}
