// The agent's skills, one list per window: the Skills settings page and the composer's "/" picker
// both read it. A refresh tells every window to list again through "tavro://ai-skills-changed".
import { create } from "zustand";
import { emit } from "../ipc";
import { native, type SkillInfo } from "../lib/native";
import { loadOnceThenFollow } from "./snippets";

export const SKILLS_CHANGED_EVENT = "tavro://ai-skills-changed";

/** The skills, or none when the listing fails: a missing folder and a failure look the same. */
export async function listSkills(): Promise<SkillInfo[]> {
  try {
    return await native.skillsList();
  } catch (error) {
    console.error("listSkills failed:", error);
    return [];
  }
}

/** A skill file's instructions without its front matter; a failure is passed on. */
export function readSkill(path: string): Promise<string> {
  return native.skillsRead({ path });
}

export interface SkillsState {
  skills: SkillInfo[];
  loading: boolean;
  hydrated: boolean;
  /** Loads once per window, then again whenever a window announces a change. */
  hydrate(): Promise<void>;
  /** Loads now and tells every window to load again. */
  refresh(): Promise<void>;
}

export const skillsStore = create<SkillsState>()((set) => {
  const load = async () => {
    set({ loading: true });
    const skills = await listSkills();
    set({ skills, hydrated: true, loading: false });
  };
  return {
    skills: [],
    loading: false,
    hydrated: false,
    hydrate: loadOnceThenFollow(SKILLS_CHANGED_EVENT, load, "skills"),
    refresh: async () => {
      await load();
      await emit(SKILLS_CHANGED_EVENT);
    },
  };
});

/** The skills as a page shows them: by name, then those whose name or description holds the search. */
export function shownSkills(skills: readonly SkillInfo[], search: string): SkillInfo[] {
  const query = search.trim().toLowerCase();
  const sorted = [...skills].sort((a, b) => a.name.localeCompare(b.name));
  if (query === "") return sorted;
  return sorted.filter((s) => s.name.toLowerCase().includes(query) || s.description.toLowerCase().includes(query));
}
