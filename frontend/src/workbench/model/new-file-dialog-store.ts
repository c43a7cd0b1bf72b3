// Whether the "New file" dialog is open, apart from the dialog, whose code loads when it first opens.
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";

/** Whether the dialog is open: the editor's `tab.newEditor` action opens it. */
export const newFileDialogStore = createStore<{ open: boolean }>()(() => ({ open: false }));

export function openNewFileDialog(): void {
  newFileDialogStore.setState({ open: true });
}

export function useNewFileDialogOpen(): boolean {
  return useStore(newFileDialogStore, (s) => s.open);
}
