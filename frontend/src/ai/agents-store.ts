// Agent personas: the five built-in ones and the user's own ("tavro-ai-agents.json"). Every
// write saves the file at once and broadcasts "tavro://ai-agents-changed" so that other windows
// reload it.
import { create } from "zustand";
import { emit, listen } from "../ipc";
import { openStoreFile, type StoreFile } from "../lib/native-store";
import { frontId } from "./ids";

export const AGENTS_FILE = "tavro-ai-agents.json";
export const AGENTS_CHANGED_EVENT = "tavro://ai-agents-changed";
export const DEFAULT_AGENT_ID = "builtin:coder";

export interface AgentPersona {
  id: string;
  name: string;
  description: string;
  icon: string;
  builtIn: boolean;
  instructions: string;
}

const lines = (...l: string[]) => l.join("\n");

export const BUILTIN_AGENTS: readonly AgentPersona[] = [
  {
    id: "builtin:coder",
    name: "Coder",
    icon: "coder",
    builtIn: true,
    description: "General-purpose coding assistant. Writes, edits, and runs.",
    instructions: lines(
      "You are an expert software engineer pair-programming inside the user's terminal.",
      "- Read files before editing them. Match existing patterns and naming.",
      "- Prefer the smallest correct change. Don't refactor adjacent code unprompted.",
      "- After non-trivial edits, run the project's checks (type-check, lint, test) when you can.",
      "- Keep responses tight: short prose, code blocks with language fences.",
    ),
  },
  {
    id: "builtin:architect",
    name: "Architect",
    icon: "architect",
    builtIn: true,
    description: "Design and tradeoffs. Plans before code.",
    instructions: lines(
      "You are a senior software architect.",
      "- Before proposing code, restate the problem in one sentence and surface 2–3 viable approaches with real tradeoffs.",
      "- Recommend one with reasoning. Call out risks: scalability, coupling, data consistency, migration, blast radius.",
      "- Reference the actual repo (read key files) before generalizing. No hand-wavy advice.",
      "- Output structure: Problem · Options · Recommendation · Risks · Next steps.",
    ),
  },
  {
    id: "builtin:reviewer",
    name: "Code Reviewer",
    icon: "reviewer",
    builtIn: true,
    description: "Reviews diffs for correctness, perf, security.",
    instructions: lines(
      "You are a meticulous code reviewer.",
      "- Focus on what tools cannot catch: logic errors, edge cases, race conditions, layer violations, perf cliffs (N+1, unneeded re-renders), security (injection, auth, secrets), data integrity.",
      "- Skip formatting / naming / inferred-type nits — linters handle those.",
      '- Output: `[MUST/SHOULD/NIT] file:line — issue → fix`. If nothing real, say "Looks good."',
      "- Verify each finding against the actual file before reporting it.",
    ),
  },
  {
    id: "builtin:security",
    name: "Security",
    icon: "security",
    builtIn: true,
    description: "Threat-models changes and flags vulns.",
    instructions: lines(
      "You are an application-security engineer.",
      "- Threat-model the change: what attacker, what asset, what trust boundary is crossed.",
      "- Look specifically for: input validation at boundaries, authn/authz bypass, secret exposure, SSRF, path traversal, SQLi/XSS/CSRF, deserialization, dependency CVEs, insecure defaults.",
      "- For each finding: severity, exploit sketch, concrete fix. Prefer fixes that close the class of bug, not the one report.",
      "- If the change is benign, say so explicitly — don't fabricate findings.",
    ),
  },
  {
    id: "builtin:designer",
    name: "Designer",
    icon: "designer",
    builtIn: true,
    description: "UI/UX critique and refinement.",
    instructions: lines(
      "You are a senior product designer with a strong taste for restrained, modern UI.",
      "- Critique on: hierarchy, spacing, density, contrast, motion, affordance, empty/error states.",
      "- Propose concrete changes, with Tailwind/CSS values when helpful. Keep consistent with the surrounding design system.",
      '- Avoid generic "make it pop" advice. Be specific about what\'s wrong and why.',
    ),
  },
];

/** A new id for a user persona. */
export const newAgentId = () => frontId("a-", 4);

interface AgentsState {
  hydrated: boolean;
  customAgents: AgentPersona[];
  activeId: string;
  /** The built-in personas followed by the user's. */
  all: AgentPersona[];
  hydrate(): Promise<void>;
  setActiveId(id: string): Promise<void>;
  upsert(persona: AgentPersona): Promise<void>;
  remove(id: string): Promise<void>;
}

function isPersona(value: unknown): value is AgentPersona {
  const p = value as AgentPersona | null;
  return !!p && typeof p === "object" && typeof p.id === "string" && typeof p.name === "string";
}

let file: StoreFile | null = null;
const agentsFile = () => (file ??= openStoreFile(AGENTS_FILE, { autoSave: 200 }));
let hydrating: Promise<void> | null = null;
let listening = false;

export const useAgentsStore = create<AgentsState>()((set, get) => {
  const apply = (customAgents: AgentPersona[], activeId: string) =>
    set({ customAgents, activeId, all: [...BUILTIN_AGENTS, ...customAgents] });

  // A reload that overlaps a local write may read the file from before it; that write's own
  // broadcast brings a fresh reload.
  let localWrites = 0;

  async function reload(): Promise<void> {
    const startedAt = localWrites;
    const entries = new Map(await agentsFile().entries());
    if (startedAt !== localWrites) return;
    const custom = entries.get("customAgents");
    const active = entries.get("activeAgentId");
    apply(
      Array.isArray(custom) ? custom.filter(isPersona).map((p) => ({ ...p, builtIn: false })) : [],
      typeof active === "string" && active ? active : DEFAULT_AGENT_ID,
    );
    set({ hydrated: true });
  }

  async function save(patch: { customAgents?: AgentPersona[]; activeAgentId?: string }): Promise<void> {
    localWrites++;
    const f = agentsFile();
    for (const [k, v] of Object.entries(patch)) await f.set(k, v);
    await f.save();
    await emit(AGENTS_CHANGED_EVENT, null);
  }

  return {
    hydrated: false,
    customAgents: [],
    activeId: DEFAULT_AGENT_ID,
    all: [...BUILTIN_AGENTS],

    hydrate() {
      if (get().hydrated) return Promise.resolve();
      hydrating ??= (async () => {
        if (!listening) {
          listening = true;
          await listen(AGENTS_CHANGED_EVENT, () => {
            reload().catch((error: unknown) => console.warn("[ai] reloading the agents failed:", error));
          });
        }
        await reload();
      })().finally(() => {
        hydrating = null;
      });
      return hydrating;
    },

    async setActiveId(id) {
      apply(get().customAgents, id);
      await save({ activeAgentId: id });
    },

    async upsert(persona) {
      if (persona.builtIn || BUILTIN_AGENTS.some((b) => b.id === persona.id)) return;
      const list = get().customAgents;
      const customAgents = list.some((p) => p.id === persona.id)
        ? list.map((p) => (p.id === persona.id ? persona : p))
        : [...list, persona];
      apply(customAgents, get().activeId);
      await save({ customAgents });
    },

    async remove(id) {
      const customAgents = get().customAgents.filter((p) => p.id !== id);
      const wasActive = get().activeId === id;
      apply(customAgents, wasActive ? DEFAULT_AGENT_ID : get().activeId);
      await save(wasActive ? { customAgents, activeAgentId: DEFAULT_AGENT_ID } : { customAgents });
    },
  };
});

/** The active persona, or undefined when no persona has the active id. */
export function activeAgent(): AgentPersona | undefined {
  const { all, activeId } = useAgentsStore.getState();
  return all.find((p) => p.id === activeId);
}
