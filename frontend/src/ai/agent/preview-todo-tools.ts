// The agent's preview tab (loopback addresses only) and its task list.
import { tool } from "ai";
import { z } from "zod";
import { useTodosStore, validateTodos, withTodoIds } from "../todos-store";
import type { AgentToolContext } from "./context";

const LOOPBACK_HOSTS: ReadonlySet<string> = new Set(["localhost", "127.0.0.1", "0.0.0.0", "[::1]", "::1"]);

const NOT_LOCAL = "open_preview is restricted to localhost URLs. Ask the user to paste the external URL into the preview address bar instead.";

/** `open_preview`'s answer: only http and https on this machine's loopback names open. */
export function openPreviewAt(ctx: AgentToolContext, url: string) {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return { error: "invalid URL", url };
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return { error: "only http/https URLs are allowed", url };
  const host = parsed.hostname.toLowerCase();
  if (!LOOPBACK_HOSTS.has(host) && !host.endsWith(".localhost")) return { error: NOT_LOCAL, url };
  return ctx.openPreview(url) ? { url, ok: true } : { error: "preview surface unavailable", url };
}

const todoSchema = z.object({
  id: z.string().optional().describe("Stable id; generated if omitted. Reuse ids across calls to keep UI stable."),
  title: z.string().min(1),
  description: z.string().optional(),
  status: z.enum(["pending", "in_progress", "completed"]),
});

export type TodoInput = z.infer<typeof todoSchema>;

/** `todo_write`'s answer: the list replaces the session's, when the store takes it. */
export function writeTodos(ctx: AgentToolContext, todos: readonly TodoInput[]) {
  const sessionId = ctx.getSessionId();
  if (!sessionId) return { error: "no active session; cannot persist todos" };
  const invalid = validateTodos(todos);
  if (invalid) return { error: invalid };
  const list = withTodoIds(todos);
  useTodosStore.getState().setTodos(sessionId, list);
  return { ok: true, count: list.length, inProgress: list.find((t) => t.status === "in_progress")?.title ?? null };
}

export function createPreviewTodoTools(ctx: AgentToolContext) {
  return {
    open_preview: tool({
      description:
        "Open a preview tab (in-app iframe) at the given URL — restricted to localhost/loopback addresses for the local dev server. Use this after starting a dev server (e.g. `pnpm dev`, `npm run dev`) to surface the rendered page next to the terminal. To preview external sites, the user should paste the URL into the preview address bar themselves.",
      inputSchema: z.object({
        url: z
          .url()
          .describe("Full URL including scheme, e.g. http://localhost:5173. Only http/https on loopback hosts (localhost, 127.0.0.1, ::1, *.localhost) are accepted."),
      }),
      execute: async ({ url }) => openPreviewAt(ctx, url),
    }),

    todo_write: tool({
      description:
        "Replace your current task list. Use this for any non-trivial multi-step task (≥3 substantive steps). Mark exactly one item `in_progress` while you work on it; flip it to `completed` and the next to `in_progress` as you go. The tool replaces the previous list — always pass the FULL list, not a delta. Auto-executes (no approval).",
      inputSchema: z.object({
        todos: z.array(todoSchema).describe("The complete list of todos for this task."),
      }),
      execute: async ({ todos }) => writeTodos(ctx, todos),
    }),
  };
}
