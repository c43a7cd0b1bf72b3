// The dock's model choice as the git panel reads it (source-control/commit-model.ts).
import { useShallow } from "zustand/react/shallow";
import type { CommitModelSource } from "../source-control/commit-model";
import { useChatStore } from "./chat-store";
import { selectedModelOptions } from "./providers/options";

export const dockCommitModel: CommitModelSource = {
  modelId: () => useChatStore.getState().selectedModelId,
  apiKeys: () => useChatStore.getState().apiKeys,
  options: selectedModelOptions,
  agentBusy: () => {
    const status = useChatStore.getState().agentMeta.status;
    return status !== "idle" && status !== "error";
  },
  useWatch: () => {
    useChatStore(useShallow((s) => [s.agentMeta.status, s.selectedModelId, s.apiKeys]));
  },
};
