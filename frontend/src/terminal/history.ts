// The shared command history: ghost suggestions, recorded submissions, command names and the
// history picker. Failures read as "nothing known" so typing never waits on an error.
import { native } from "../lib/native";

export async function suggest(line: string): Promise<string | null> {
  try {
    return await native.historySuggest({ line });
  } catch {
    return null;
  }
}

export async function commands(prefix: string, limit = 50): Promise<string[]> {
  try {
    return await native.historyCommands({ prefix, limit });
  } catch {
    return [];
  }
}

export async function list(query: string, limit = 200): Promise<string[]> {
  try {
    return await native.historyList({ query, limit });
  } catch {
    return [];
  }
}

export function record(command: string): void {
  native.historyRecord({ command }).catch(() => {});
}
