// Opens a diff tab for every file change that waits for approval and closes it once the change is
// answered. Works off a signature of the approval ids and states, so a streamed reply that only
// grows its text does nothing here.
import type { UIMessage } from "ai";
import { useEffect, useRef } from "react";
import { native } from "../../lib/native";
import type { AiDiffSpec } from "../../panes/types";
import type { AiDiffStatus } from "../../panes/types";
import { homeFolder } from "../agent/paths";
import { useChatStore } from "../chat-store";
import { diffSignature, type FileChangePart, fileChangeParts, isAnswered, isWaiting, proposeDiff, type ReadFile } from "./diff-tabs";

export interface DiffTabHandlers {
  openAiDiffTab?: (spec: AiDiffSpec) => void;
  closeAiDiffTab?: (approvalId: string) => void;
  setAiDiffStatus?: (approvalId: string, status: AiDiffStatus) => void;
}

const readFile: ReadFile = async (path) => {
  const reply = await native.fsReadFile({ path });
  return reply.kind === "text" ? { kind: "text", content: reply.content } : { kind: reply.kind };
};

/** Bound to one session: the sets below start empty again for another one. */
export function useAiDiffTabs(messages: readonly UIMessage[], handlers: DiffTabHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  const opened = useRef(new Set<string>());
  const closed = useRef(new Set<string>());
  const waiting = useRef(new Set<string>());
  const generation = useRef(0);

  const parts = fileChangeParts(messages);
  const signature = diffSignature(parts);
  const partsRef = useRef<FileChangePart[]>(parts);
  partsRef.current = parts;

  useEffect(() => {
    const run = ++generation.current;
    const current = partsRef.current;
    waiting.current = new Set(current.filter(isWaiting).map((p) => p.approvalId));
    const { openAiDiffTab, closeAiDiffTab, setAiDiffStatus } = latest.current;

    for (const part of current) {
      if (!isAnswered(part) || closed.current.has(part.approvalId)) continue;
      closed.current.add(part.approvalId);
      if (part.approved === false) setAiDiffStatus?.(part.approvalId, "rejected");
      closeAiDiffTab?.(part.approvalId);
    }

    const toOpen = current.filter((p) => isWaiting(p) && !opened.current.has(p.approvalId));
    if (toOpen.length === 0 || !openAiDiffTab) return;
    void (async () => {
      for (const part of toOpen) {
        if (generation.current !== run) return;
        opened.current.add(part.approvalId);
        const spec = await proposeDiff(part, useChatStore.getState().live.getCwd(), readFile, {
          home: await homeFolder(),
          canonicalize: (path) => native.fsCanonicalize({ path }),
        }).catch(() => null);
        // A newer change took over: this one still opens while it waits, the rest is the newer run's.
        if (spec && waiting.current.has(part.approvalId)) latest.current.openAiDiffTab?.(spec);
      }
    })();
  }, [signature]);
}
