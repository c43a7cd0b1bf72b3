// The agent's to-do list of each dock session ("tavro-ai-todos.json", key "todos:" + session id).
import { create } from "zustand";
import { openStoreFile, type StoreFile } from "../lib/native-store";
import { frontId } from "./ids";

export const TODOS_FILE = "tavro-ai-todos.json";

export type TodoStatus = "pending" | "in_progress" | "completed";

export interface TodoItem {
  id: string;
  title: string;
  description?: string;
  status: TodoStatus;
}

/** Why a to-do list cannot be taken, or null when it can. */
export function validateTodos(todos: ReadonlyArray<Pick<TodoItem, "title" | "status">>): string | null {
  if (todos.some((t) => t.title.trim() === "")) return "todo title cannot be empty";
  const running = todos.filter((t) => t.status === "in_progress").length;
  if (running > 1) return `only one todo may be in_progress at a time (got ${running})`;
  return null;
}

/** A list as the agent wrote it, with an id for each item that came without one. */
export function withTodoIds(todos: ReadonlyArray<Omit<TodoItem, "id"> & { id?: string }>): TodoItem[] {
  return todos.map((t) => ({ ...t, id: t.id || frontId("t-", 4) }));
}

interface TodosState {
  bySession: Record<string, TodoItem[]>;
  hydrate(id: string): Promise<void>;
  setTodos(id: string, todos: TodoItem[]): void;
  clearSession(id: string): void;
}

const key = (id: string) => `todos:${id}`;

let file: StoreFile | null = null;
const todosFile = () => (file ??= openStoreFile(TODOS_FILE, { autoSave: 200 }));
const loaded = new Set<string>();

const warn = (what: string) => (error: unknown) => console.warn(`[ai] ${what} failed:`, error);

export const useTodosStore = create<TodosState>()((set, get) => ({
  bySession: {},
  async hydrate(id) {
    if (loaded.has(id)) return;
    loaded.add(id);
    try {
      const stored = await todosFile().get(key(id));
      // A list set meanwhile is newer than the stored one.
      if (Array.isArray(stored) && !(id in get().bySession)) {
        set((s) => ({ bySession: { ...s.bySession, [id]: stored as TodoItem[] } }));
      }
    } catch (error) {
      loaded.delete(id);
      warn("reading the to-do list")(error);
    }
  },
  setTodos(id, todos) {
    loaded.add(id);
    set((s) => ({ bySession: { ...s.bySession, [id]: todos } }));
    todosFile().set(key(id), todos).catch(warn("writing the to-do list"));
  },
  clearSession(id) {
    loaded.delete(id);
    set((s) => {
      const { [id]: _gone, ...rest } = s.bySession;
      return { bySession: rest };
    });
    todosFile().delete(key(id)).catch(warn("deleting the to-do list"));
  },
}));

/** Forgets what this window loaded (tests start each case from nothing). */
export function resetTodosStore(): void {
  loaded.clear();
  file = null;
  useTodosStore.setState({ bySession: {} });
}
