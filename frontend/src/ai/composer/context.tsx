// The composer's provider: one store per main window, around the whole window, so that the text
// and the attachments survive closing the dock and switching sessions.
import { createContext, type ReactNode, useContext, useEffect, useState } from "react";
import { toast } from "../../lib/toast";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { translateNow } from "../../i18n";
import { listen } from "../../ipc";
import { readSkill } from "../skills-store";
import { useChatStore } from "../chat-store";
import { usePlanMode } from "../plan-mode";
import { claudeRunsSession } from "../runtime/models";
import { useSnippetsStore } from "../snippets";
import { pointInside } from "./attachments";
import { canSendNow, type ComposerDeps, type ComposerState, type ComposerStore, createComposerStore, isBusyStatus } from "./store";

export const ATTACH_FILE_EVENT = "tavro:ai-attach-file";

// The chat runtime (and the SDK under it) loads with the dock, before anything can be sent.
const runtime = () => import("../runtime");

const windowDeps: ComposerDeps = {
  sendUserMessage: (sessionId, message) => runtime().then((r) => r.sendUserMessage(sessionId, message)),
  stopActiveChat: () => void runtime().then((r) => r.stopActiveChat()),
  claudeRunsSession,
  planMode: {
    active: () => usePlanMode.getState().active,
    toggle: () => usePlanMode.getState().toggle(),
    disable: () => usePlanMode.getState().disable(),
  },
  readSkill,
  snippets: () => useSnippetsStore.getState().snippets,
  toast: (message) => void toast(message),
  toastError: (message) => void toast.error(message),
  text: (key) => translateNow(`ai.composer.${key}`),
};

const ComposerContext = createContext<ComposerStore | null>(null);

export function AiComposerProvider({ children, deps = windowDeps }: { children: ReactNode; deps?: ComposerDeps }) {
  const [store] = useState(() => createComposerStore(deps));

  // Selections queued in the dock store become attachments.
  useEffect(() => {
    store.getState().takeSelections();
    return useChatStore.subscribe((s, prev) => {
      if (s.pendingSelections !== prev.pendingSelections && s.pendingSelections.length > 0) store.getState().takeSelections();
    });
  }, [store]);

  // A file attached from elsewhere in the window (the explorer's "Attach to Agent").
  useEffect(() => {
    const onAttach = (event: Event) => {
      const path = (event as CustomEvent<unknown>).detail;
      if (typeof path === "string" && path.length > 0) void store.getState().attachFileByPath(path);
    };
    window.addEventListener(ATTACH_FILE_EVENT, onAttach);
    return () => window.removeEventListener(ATTACH_FILE_EVENT, onAttach);
  }, [store]);

  // Files dragged in from the desktop: images dropped on the dock are attached.
  useEffect(() => {
    type DragPayload = { position?: { x: number; y: number }; paths?: string[] };
    const overDock = (pos: { x: number; y: number } | undefined) => {
      const dock = document.querySelector("[data-ai-dock]");
      if (!pos || !dock) return false;
      const view = { width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio };
      return pointInside(pos, dock.getBoundingClientRect(), view);
    };
    const onMove = ({ payload }: { payload: DragPayload | null }) => store.getState().setDropTarget(overDock(payload?.position));
    const stops = [
      listen<DragPayload | null>("tavro://drag-enter", onMove),
      listen<DragPayload | null>("tavro://drag-over", onMove),
      listen("tavro://drag-leave", () => store.getState().setDropTarget(false)),
      listen<DragPayload | null>("tavro://drag-drop", ({ payload }) => {
        store.getState().setDropTarget(false);
        const paths = payload?.paths ?? [];
        if (paths.length > 0 && overDock(payload?.position)) void store.getState().attachImagePaths(paths);
      }),
    ];
    for (const s of stops) s.catch((error: unknown) => console.error("[tavro] composer drop listen failed:", error));
    return () => {
      for (const s of stops) void s.then((stop) => stop()).catch(() => {});
    };
  }, [store]);

  return <ComposerContext.Provider value={store}>{children}</ComposerContext.Provider>;
}

export interface ComposerView extends ComposerState {
  isBusy: boolean;
  canSend: boolean;
}

export function useComposerStore(): ComposerStore {
  const store = useContext(ComposerContext);
  if (!store) throw new Error("useComposer outside AiComposerProvider");
  return store;
}

/**
 * One part of the composer's state: the component redraws only when that part changes (the
 * text changes with every key; the footer, the chips and the drop hint need not follow it).
 */
export function useComposerPart<T>(select: (state: ComposerState) => T): T {
  return useStore(useComposerStore(), useShallow(select));
}

/** Whether something could be sent now (the Send button). */
export function useCanSend(): boolean {
  const isBusy = useChatStore((s) => isBusyStatus(s.agentMeta.status));
  return useComposerPart((s) => canSendNow(s, isBusy));
}

/** The composer's state and operations, with `isBusy` and `canSend`. */
export function useComposer(): ComposerView {
  const state = useStore(useComposerStore());
  const isBusy = useChatStore((s) => isBusyStatus(s.agentMeta.status));
  return { ...state, isBusy, canSend: canSendNow(state, isBusy) };
}
