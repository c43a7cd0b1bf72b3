// The agent's skills for the "/" popover: listed when the input mounts, again when a window
// announces a change.
import { create } from "zustand";
import { native } from "../../lib/native";
import { loadOnceThenFollow } from "../snippets";
import type { SkillRef } from "./types";

export const SKILLS_CHANGED_EVENT = "tavro://ai-skills-changed";

interface SkillsState {
  skills: SkillRef[];
  hydrate(): Promise<void>;
}

export const useSkillsList = create<SkillsState>()((set) => ({
  skills: [],
  hydrate: loadOnceThenFollow(SKILLS_CHANGED_EVENT, async () => set({ skills: await native.skillsList() }), "skills"),
}));
