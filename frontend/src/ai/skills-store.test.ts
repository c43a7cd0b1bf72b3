import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { SkillInfo } from "../lib/native";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { SKILLS_CHANGED_EVENT, skillsStore } from "./skills-store";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const skill = (name: string): SkillInfo => ({ name, description: "", path: `/h/.claude/skills/${name}/SKILL.md` });

// One store per window: the steps share it, in order.
describe("the skills store", () => {
  it("loads once for concurrent callers, follows the change event, and a refresh tells every window", async () => {
    let answer: SkillInfo[] = [skill("one")];
    fake.commands.set("skills_list", () => answer);
    const { hydrate, refresh } = skillsStore.getState();
    await Promise.all([hydrate(), hydrate()]);
    expect(fake.calls.filter(([c]) => c === "skills_list")).toHaveLength(1);
    expect(skillsStore.getState()).toMatchObject({ skills: [skill("one")], hydrated: true, loading: false });

    // Another window's refresh.
    answer = [skill("two")];
    await act(async () => {
      await fake.window().emit(SKILLS_CHANGED_EVENT);
      await settle();
    });
    expect(skillsStore.getState().skills).toEqual([skill("two")]);

    // A failed listing is an empty list, never an error.
    fake.failing.set("skills_list", "Permission denied (os error 13)");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(refresh);
    expect(skillsStore.getState()).toMatchObject({ skills: [], hydrated: true, loading: false });
    expect(errors).toHaveBeenCalledWith("listSkills failed:", "Permission denied (os error 13)");
    expect(fake.emitted.map(([e]) => e)).toContain(SKILLS_CHANGED_EVENT);
    errors.mockRestore();
  });
});
