// Every mounted editor tab keeps its pane; only the active one shows.
import { useCallback, useRef } from "react";
import { EditorPane, type EditorPaneHandle } from "./EditorPane";
import { KeptLayer } from "../ui";

export interface EditorTabLike {
  id: number;
  kind: string;
  path?: string;
  overrideLanguage?: string | null;
  cold?: boolean;
}

export interface EditorStackProps {
  tabs: readonly EditorTabLike[];
  activeId: number;
  onDirtyChange: (tabId: number, dirty: boolean) => void;
  registerHandle: (tabId: number, handle: EditorPaneHandle | null) => void;
  onCloseTab: (tabId: number) => void;
  /** Closes a tab as its close button does, asking first when it holds unsaved text. */
  onRequestClose?: (tabId: number) => void;
  onSetMarkdownView: (tabId: number, view: "raw" | "rendered") => void;
}

interface Callbacks {
  dirty: (dirty: boolean) => void;
  handle: (handle: EditorPaneHandle | null) => void;
  close: () => void;
  quit: () => void;
  markdown: (view: "raw" | "rendered") => void;
}

export function EditorStack({ tabs, activeId, onDirtyChange, registerHandle, onCloseTab, onRequestClose, onSetMarkdownView }: EditorStackProps) {
  const props = useRef({ onDirtyChange, registerHandle, onCloseTab, onRequestClose, onSetMarkdownView });
  props.current = { onDirtyChange, registerHandle, onCloseTab, onRequestClose, onSetMarkdownView };
  // One set of callbacks per tab id, made once and dropped with the tab.
  const callbacks = useRef(new Map<number, Callbacks>());
  const callbacksFor = useCallback((id: number): Callbacks => {
    let c = callbacks.current.get(id);
    if (!c) {
      c = {
        dirty: (dirty) => props.current.onDirtyChange(id, dirty),
        handle: (handle) => props.current.registerHandle(id, handle),
        close: () => props.current.onCloseTab(id),
        quit: () => (props.current.onRequestClose ?? props.current.onCloseTab)(id),
        markdown: (view) => props.current.onSetMarkdownView(id, view),
      };
      callbacks.current.set(id, c);
    }
    return c;
  }, []);
  const mounted = tabs.filter((t) => t.kind === "editor" && !t.cold && t.path);
  for (const id of [...callbacks.current.keys()]) if (!mounted.some((t) => t.id === id)) callbacks.current.delete(id);
  return (
    <div className="zoom-exempt relative h-full" data-testid="editor-stack">
      {mounted.map((tab) => {
        const c = callbacksFor(tab.id);
        const active = tab.id === activeId;
        return (
          <KeptLayer key={tab.id} shown={active} data-editor-tab={tab.id}>
            <EditorPane
              path={tab.path!}
              overrideLanguage={tab.overrideLanguage ?? null}
              onDirtyChange={c.dirty}
              onClose={c.close}
              onQuit={c.quit}
              registerHandle={c.handle}
              onSetMarkdownView={c.markdown}
              active={active}
            />
          </KeptLayer>
        );
      })}
    </div>
  );
}
