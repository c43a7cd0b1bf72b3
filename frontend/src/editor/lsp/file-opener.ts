// Who opens a file a language server points into (a definition in another file): the main
// window's workbench. Apart from the manager, so the window can set it without loading the editor.
export interface FileOpener {
  openFile: (path: string, line: number) => void;
}

let fileOpener: FileOpener | null = null;

export function setLspFileOpener(opener: FileOpener | null): void {
  fileOpener = opener;
}

export function lspFileOpener(): FileOpener | null {
  return fileOpener;
}
