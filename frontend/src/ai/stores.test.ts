import { beforeEach, describe, expect, it, vi } from "vitest";
import { en } from "../i18n/en";
import { prefsStore } from "../lib/prefs";
import { PREF_DEFAULTS } from "../lib/prefs/schema";
import { settle, sharedNative } from "../lib/testing/fake-native";
import { AGENTS_CHANGED_EVENT, AGENTS_FILE, type AgentPersona, BUILTIN_AGENTS, DEFAULT_AGENT_ID, useAgentsStore } from "./agents-store";
import { useChatStore } from "./chat-store";
import { resetTodosStore, TODOS_FILE, useTodosStore, validateTodos, withTodoIds } from "./todos-store";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

beforeEach(() => {
  sharedNative.reset();
  resetTodosStore();
  useAgentsStore.setState({ customAgents: [], all: [...BUILTIN_AGENTS], activeId: DEFAULT_AGENT_ID });
});

const persona = (id: string, name = "Mine"): AgentPersona => ({ id, name, description: "d", icon: "x", builtIn: false, instructions: "Be brief." });

describe("agents", () => {
  it("lists the five built-ins first, with their texts", async () => {
    sharedNative.seed(AGENTS_FILE, { customAgents: [persona("a-1")], activeAgentId: "a-1" });
    await useAgentsStore.getState().hydrate();
    const { all, activeId } = useAgentsStore.getState();
    expect(all.map((p) => p.id)).toEqual(["builtin:coder", "builtin:architect", "builtin:reviewer", "builtin:security", "builtin:designer", "a-1"]);
    expect(activeId).toBe("a-1");
    const descriptions = en.ai.builtinAgents as Record<string, string>;
    for (const p of BUILTIN_AGENTS) expect(p.description).toBe(descriptions[p.id.slice("builtin:".length)]);
    expect(BUILTIN_AGENTS[2]?.instructions.split("\n")[3]).toBe('- Output: `[MUST/SHOULD/NIT] file:line — issue → fix`. If nothing real, say "Looks good."');
  });

  it("upserts the user's personas, ignores built-ins, and falls back to the coder when the active one goes", async () => {
    const agents = () => useAgentsStore.getState();
    await agents().upsert(persona("a-2"));
    await agents().upsert({ ...BUILTIN_AGENTS[0]!, name: "Hacked" });
    await agents().upsert(persona("a-2", "Renamed"));
    await agents().setActiveId("a-2");
    expect(agents().customAgents).toEqual([persona("a-2", "Renamed")]);
    expect(agents().all[0]?.name).toBe("Coder");
    await agents().remove("a-2");
    expect(agents().activeId).toBe(DEFAULT_AGENT_ID);
    expect(sharedNative.disk(AGENTS_FILE)).toEqual({ customAgents: [], activeAgentId: DEFAULT_AGENT_ID });
    expect(sharedNative.emitted.filter(([e]) => e === AGENTS_CHANGED_EVENT)).toHaveLength(4);
  });

  it("reloads when another window changes the file", async () => {
    await useAgentsStore.getState().hydrate();
    sharedNative.seed(AGENTS_FILE, { customAgents: [persona("a-9", "Elsewhere")], activeAgentId: "a-9" });
    sharedNative.deliver(AGENTS_CHANGED_EVENT);
    await vi.waitFor(() => expect(useAgentsStore.getState().activeId).toBe("a-9"));
    expect(useAgentsStore.getState().all.at(-1)?.name).toBe("Elsewhere");
  });
});

describe("to-dos", () => {
  it.each<[string, Array<{ title: string; status: "pending" | "in_progress" | "completed" }>, string | null]>([
    ["a good list", [{ title: "a", status: "in_progress" }, { title: "b", status: "pending" }], null],
    ["a blank title", [{ title: "  ", status: "pending" }], "todo title cannot be empty"],
    ["two in progress", [{ title: "a", status: "in_progress" }, { title: "b", status: "in_progress" }], "only one todo may be in_progress at a time (got 2)"],
  ])("validates %s", (_name, list, expected) => {
    expect(validateTodos(list)).toBe(expected);
  });

  it("fills missing ids, keeps given ones", () => {
    const [a, b] = withTodoIds([{ title: "a", status: "pending" }, { id: "mine", title: "b", status: "pending" }]);
    expect(a?.id).toMatch(/^t-[0-9a-z]+-[0-9a-z]{4}$/);
    expect(b?.id).toBe("mine");
  });

  it("loads a session's list once, writes and clears it", async () => {
    const list = [{ id: "t-1", title: "a", status: "pending" as const }];
    sharedNative.seed(TODOS_FILE, { "todos:s-1": list });
    const todos = () => useTodosStore.getState();
    await todos().hydrate("s-1");
    await todos().hydrate("s-1");
    expect(sharedNative.calls.filter(([c]) => c === "plugin:store|get")).toHaveLength(1);
    expect(todos().bySession["s-1"]).toEqual(list);
    todos().setTodos("s-2", list);
    todos().clearSession("s-1");
    await settle();
    expect(sharedNative.data(TODOS_FILE)).toEqual({ "todos:s-2": list });
  });
});

describe("model choice", () => {
  beforeEach(() => {
    prefsStore.setState({ ...PREF_DEFAULTS });
    useChatStore.setState({ selectedModelId: "claude-sonnet-4-6" });
  });

  it("choosing the same model twice writes the recent list once; five are kept", async () => {
    prefsStore.setState({ recentModelIds: ["claude-opus-4-8", "claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5", "ollama-local"] });
    useChatStore.getState().setSelectedModelId("openrouter-custom");
    useChatStore.getState().setSelectedModelId("openrouter-custom");
    await vi.waitFor(() => expect(sharedNative.data("tavro-settings.json").defaultModelId).toBe("openrouter-custom"));
    expect(sharedNative.log.filter((l) => l === "set tavro-settings.json recentModelIds")).toHaveLength(1);
    expect(sharedNative.data("tavro-settings.json").recentModelIds).toEqual(["openrouter-custom", "claude-opus-4-8", "claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5"]);
  });
});
