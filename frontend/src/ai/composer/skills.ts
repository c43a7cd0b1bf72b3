// The agent's skills for the "/" popover: listed when the input mounts, again when a window
// announces a change.
import { create } from "zustand";
import { listen } from "../../ipc";
import { native } from "../../lib/native";
import type { SkillRef } from "./types";

export const SKILLS_CHANGED_EVENT = "tavro://ai-skills-changed";

interface SkillsState {
  skills: SkillRef[];
  hydrate(): Promise<void>;
}

let loading: Promise<void> | null = null;

export const useSkillsList = create<SkillsState>()((set) => {
  const reload = async () => set({ skills: await native.skillsList() });
  return {
    skills: [],
    hydrate: () => {
      if (!loading) {
        const started = (async () => {
          await reload();
          await listen(SKILLS_CHANGED_EVENT, () => {
            reload().catch((error: unknown) => console.warn("[tavro] skills reload failed:", error));
          });
        })();
        loading = started;
        started.catch(() => {
          if (loading === started) loading = null;
        });
      }
      return loading;
    },
  };
});
