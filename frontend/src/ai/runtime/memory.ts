// Project memory for the provider agent: TAVRO.md and CLAUDE.md of the workspace and the user's
// global CLAUDE.md, read together and kept for 30 s per workspace root.
import { native } from "../../lib/native";
import { nativePath } from "../../lib/native-plugins";
import { redact } from "../../lib/redact";

export const MEMORY_TTL_MS = 30_000;
export const MEMORY_LIMIT = 32768;

const cache = new Map<string, { content: string | null; at: number }>();

async function homeFolder(): Promise<string | null> {
  try {
    const home = await nativePath.resolveDirectory("home");
    return home ? home.replace(/\\/g, "/").replace(/\/$/, "") : null;
  } catch {
    return null;
  }
}

async function readText(path: string): Promise<string | null> {
  try {
    const reply = await native.fsReadFile({ path });
    return reply.kind === "text" ? reply.content : null;
  } catch {
    return null;
  }
}

export async function loadProjectMemory(root: string | null, now: () => number = Date.now): Promise<string | null> {
  if (!root) return null;
  const hit = cache.get(root);
  if (hit && now() - hit.at < MEMORY_TTL_MS) return hit.content;
  const base = root.replace(/\/$/, "");
  const home = await homeFolder();
  const candidates: Array<[string, string]> = [
    [`${base}/TAVRO.md`, "TAVRO.md (project)"],
    [`${base}/CLAUDE.md`, "CLAUDE.md (project)"],
    ...(home ? ([[`${home}/.claude/CLAUDE.md`, "~/.claude/CLAUDE.md (user-global)"]] as Array<[string, string]>) : []),
  ];
  const texts = await Promise.all(candidates.map(([path]) => readText(path)));
  const pieces = candidates.flatMap(([, label], i) => {
    const text = texts[i];
    return text && text.trim() ? [`### Source: ${label}\n${redact(text.trim())}`] : [];
  });
  let content: string | null = pieces.length ? pieces.join("\n\n") : null;
  if (content && content.length > MEMORY_LIMIT) {
    content = `${content.slice(0, MEMORY_LIMIT)}\n\n[memory truncated at ${MEMORY_LIMIT} bytes]`;
  }
  cache.set(root, { content, at: now() });
  return content;
}

/** Forgets what was read (tests start each case from nothing). */
export function resetProjectMemory(): void {
  cache.clear();
}
