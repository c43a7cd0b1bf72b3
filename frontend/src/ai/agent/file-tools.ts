// The agent's file and search tools. Every path passes the guards; every failure is answered as
// {error, path|root} so the model sees it and the turn goes on.
import { type Tool, tool } from "ai";
import { z } from "zod";
import { native } from "../../lib/native";
import { usePlanMode } from "../plan-mode";
import { redact } from "../../lib/redact";
import { type AgentToolContext, cachedRead, rememberRead } from "./context";
import { applyEdits } from "./edit-engine";
import { checkReadPath, guardedCanonicalRead, guardedCanonicalWrite, withoutDotSegments } from "./guards";
import { contentHash, homeFolder, isWithin, resolveSearchRoot, resolveToolPath, utf8Length } from "./paths";
import { errorText } from "../../lib/utils";

export const READ_DEFAULT_LINES = 2000;
export const READ_MAX_CHARS = 25600;
export const GREP_DEFAULT_RESULTS = 30;
export const GREP_MAX_RESULTS = 500;
export const GREP_TEXT_CHARS = 160;

const PATH_TEXT = "Absolute path, or relative to the active terminal cwd.";

const canonicalize = (path: string) => native.fsCanonicalize({ path });

type Located = { ok: true; path: string } | { ok: false; answer: { error: string; path: string } };

/** Where a tool's paths are resolved: the cwd, and the workspace root for searches. */
type Where = Pick<AgentToolContext, "getCwd" | "getWorkspaceRoot">;

/** Resolves against the cwd and passes the read or write guard; the path to use. */
async function locate(ctx: Where, given: string, mode: "read" | "write"): Promise<Located> {
  const resolved = resolveToolPath(given, ctx.getCwd(), await homeFolder());
  if ("error" in resolved) return { ok: false, answer: { error: resolved.error, path: given } };
  const guard = mode === "read" ? await guardedCanonicalRead(resolved.path, canonicalize) : await guardedCanonicalWrite(resolved.path, canonicalize);
  if (!guard.ok) return { ok: false, answer: { error: guard.reason, path: resolved.path } };
  return { ok: true, path: guard.canonical ?? resolved.path };
}

type Rooted = { ok: true; root: string } | { ok: false; answer: { error: string; root: string | null } };

async function locateRoot(ctx: Where, given: string | undefined): Promise<Rooted> {
  const found = resolveSearchRoot(given, ctx.getWorkspaceRoot(), ctx.getCwd(), await homeFolder());
  if ("error" in found) return { ok: false, answer: { error: found.error, root: given ?? null } };
  const guard = await guardedCanonicalRead(found.root, canonicalize);
  if (!guard.ok) return { ok: false, answer: { error: guard.reason, root: found.root } };
  return { ok: true, root: guard.canonical ?? found.root };
}

const SEARCH_TOOLS = new Set(["grep", "glob"]);
const READ_TOOLS = new Set(["read_file", "list_directory", "grep", "glob"]);

/**
 * The path a file tool's call would touch, as the tool itself resolves it ("~" and relative
 * paths, links followed where the file exists); what the model wrote when that cannot be known.
 */
export async function touchedPath(name: string, input: Record<string, unknown>, ctx: Where): Promise<string | null> {
  if (SEARCH_TOOLS.has(name)) {
    const at = await locateRoot(ctx, typeof input.root === "string" ? input.root : undefined);
    return at.ok ? at.root : at.answer.root;
  }
  if (typeof input.path !== "string") return null;
  const at = await locate(ctx, input.path, READ_TOOLS.has(name) ? "read" : "write");
  return at.ok ? at.path : at.answer.path;
}

/**
 * The absolute path a read would touch when it lies outside the workspace root (links
 * followed), else null. A path the guards refuse or that cannot be resolved is null too: the
 * tool answers it with its error at once, there is nothing to ask.
 */
export async function readOutsideWorkspace(ctx: Where, given: string | undefined, kind: "path" | "root"): Promise<string | null> {
  const at = kind === "root" ? await locateRoot(ctx, given) : await locate(ctx, given ?? "", "read");
  if (!at.ok) return null;
  const target = "root" in at ? at.root : at.path;
  const root = ctx.getWorkspaceRoot();
  if (!root) return target;
  const canonicalRoot = await canonicalize(root).catch(() => root);
  // Where the read lands decides: ".." or a link in the workspace that leads out asks too.
  const plain = (p: string) => withoutDotSegments(p) ?? p;
  const lands = plain(target);
  return isWithin(lands, plain(canonicalRoot)) || isWithin(lands, plain(root)) ? null : target;
}

export const READ_OUTSIDE_REFUSED = "reading outside the workspace needs the user's approval; only the main agent can ask for it";

/** Cuts a text to the character cap; whether it was cut. */
function capped(text: string): [string, boolean] {
  return text.length > READ_MAX_CHARS ? [text.slice(0, READ_MAX_CHARS), true] : [text, false];
}

/** A match line clipped for the model, saying how much was left out. */
export function clipHitText(text: string): string {
  return text.length > GREP_TEXT_CHARS ? `${text.slice(0, GREP_TEXT_CHARS)}…[+${text.length - GREP_TEXT_CHARS}]` : text;
}

const editShape = z.object({
  old_string: z.string().describe("Exact substring to replace. Must be unique unless replace_all."),
  new_string: z.string().describe("Replacement substring."),
  replace_all: z.boolean().optional(),
});

export const readFileSchema = z.object({
  path: z.string().describe(PATH_TEXT),
  offset: z.number().int().min(0).optional().describe("0-based start line. Default 0."),
  limit: z.number().int().min(1).max(10000).optional().describe("Max lines to return. Default 2000."),
});

export const grepSchema = z.object({
  pattern: z
    .string()
    .describe("Regular expression in RE2 syntax (no look-around or back-references), matched per line. Anchor it and escape special characters yourself."),
  root: z.string().optional().describe("Root to search under. Defaults to workspace root, then active cwd."),
  glob: z.array(z.string()).optional().describe("Optional include-globs over relative paths, e.g. ['**/*.ts', 'src/**/*.tsx']."),
  case_insensitive: z.boolean().optional(),
  max_results: z.number().int().min(1).max(GREP_MAX_RESULTS).optional(),
});

export const globSchema = z.object({
  pattern: z.string().describe("Glob pattern over relative paths."),
  root: z.string().optional(),
  max_results: z.number().int().min(1).max(2000).optional(),
});

/**
 * The file and search tools. A read outside the workspace asks the user first (one card, the
 * full path); a subagent, which cannot ask, is refused such a read (`outside: "refuse"`).
 */
export function createFileTools(ctx: AgentToolContext, options: { outside?: "ask" | "refuse" } = {}): Record<string, Tool> {
  const refuseOutside = options.outside === "refuse";
  const asks = (kind: "path" | "root") =>
    refuseOutside ? undefined : async (input: { path?: string; root?: string }) => (await readOutsideWorkspace(ctx, kind === "path" ? input.path : input.root, kind)) !== null;
  const outsideRefusal = async (given: string | undefined, kind: "path" | "root") => {
    if (!refuseOutside) return null;
    const outside = await readOutsideWorkspace(ctx, given, kind);
    return outside === null ? null : { error: READ_OUTSIDE_REFUSED, [kind]: outside };
  };
  const read_file = tool({
    description:
      "Read a UTF-8 text file. Defaults to the first 2000 lines (capped at 25KB). Pass `offset`/`limit` for line-based windowing of large files. Refuses binary, oversized, or sensitive files (.env, keys, credentials). If you call this on the same path twice in a session without edits in between, the second call returns `unchanged: true` instead of re-emitting the content — re-read the prior tool result.",
    inputSchema: readFileSchema,
    needsApproval: asks("path"),
    execute: async ({ path, offset, limit }) => {
      const refused = await outsideRefusal(path, "path");
      if (refused) return refused;
      const at = await locate(ctx, path, "read");
      if (!at.ok) return at.answer;
      try {
        const file = await native.fsReadFile({ path: at.path });
        if (file.kind === "binary") return { error: "binary file refused", path: at.path, size: file.size };
        if (file.kind === "toolarge") return { error: `file too large (${file.size} bytes, limit ${file.limit})`, path: at.path };
        const entry = { size: file.size, hash: contentHash(file.content) };
        const windowed = offset !== undefined || limit !== undefined;
        if (!windowed) {
          const known = cachedRead(ctx, at.path);
          if (known && known.size === entry.size && known.hash === entry.hash) return { path: at.path, unchanged: true, size: file.size };
        }
        rememberRead(ctx, at.path, entry);
        const lines = file.content.split("\n");
        if (!windowed) {
          const shown = Math.min(lines.length, READ_DEFAULT_LINES);
          // Redacted before the cut, so a cut never leaves the start of a secret.
          const [content, cut] = capped(redact(lines.slice(0, shown).join("\n")));
          const answer = { path: at.path, content, size: file.size, total_lines: lines.length };
          return shown < lines.length || cut ? { ...answer, truncated: true, hint: "call read_file with offset to continue" } : answer;
        }
        const start = offset ?? 0;
        const end = Math.min(lines.length, start + (limit ?? READ_DEFAULT_LINES));
        const [content, cut] = capped(redact(lines.slice(start, end).join("\n")));
        const answer = { path: at.path, content, size: file.size, total_lines: lines.length, start_line: start, end_line: end };
        return end < lines.length || cut ? { ...answer, truncated: true } : answer;
      } catch (error) {
        return { error: errorText(error), path: at.path };
      }
    },
  });

  const list_directory = tool({
    description: "List immediate entries (files + directories) in a directory. Hidden entries are omitted.",
    inputSchema: z.object({ path: z.string().describe(PATH_TEXT) }),
    needsApproval: asks("path"),
    execute: async ({ path }) => {
      const refused = await outsideRefusal(path, "path");
      if (refused) return refused;
      const at = await locate(ctx, path, "read");
      if (!at.ok) return at.answer;
      try {
        const entries = await native.fsReadDir({ path: at.path, showHidden: false });
        return { path: at.path, entries: entries.map(({ name, kind }) => ({ name, kind })) };
      } catch (error) {
        return { error: errorText(error), path: at.path };
      }
    },
  });

  const write_file = tool({
    description:
      "Create or overwrite a file with the given content. Always asks the user before running. Prefer `edit` / `multi_edit` for in-place changes — only use `write_file` for creating a brand-new file or fully replacing a tiny one.",
    inputSchema: z.object({ path: z.string(), content: z.string() }),
    needsApproval: true,
    execute: async ({ path, content }) => {
      const at = await locate(ctx, path, "write");
      if (!at.ok) return at.answer;
      try {
        const plan = usePlanMode.getState();
        if (plan.active) {
          let originalContent = "";
          let isNewFile = false;
          try {
            const current = await native.fsReadFile({ path: at.path });
            if (current.kind === "text") originalContent = current.content;
          } catch {
            isNewFile = true;
          }
          plan.enqueue({ kind: "write_file", path: at.path, originalContent, proposedContent: content, isNewFile });
          return { path: at.path, queued_for_plan_review: true, ok: true };
        }
        await native.fsWriteFile({ path: at.path, content, source: "agent" });
        rememberRead(ctx, at.path, { size: utf8Length(content), hash: contentHash(content) });
        return { path: at.path, bytesWritten: content.length, ok: true };
      } catch (error) {
        return { error: errorText(error), path: at.path };
      }
    },
  });

  const create_directory = tool({
    description: "Create a directory (and any missing parents). Always asks the user before running.",
    inputSchema: z.object({ path: z.string() }),
    needsApproval: true,
    execute: async ({ path }) => {
      const at = await locate(ctx, path, "write");
      if (!at.ok) return at.answer;
      try {
        const plan = usePlanMode.getState();
        if (plan.active) {
          plan.enqueue({
            kind: "create_directory",
            path: at.path,
            originalContent: "",
            proposedContent: "",
            isNewFile: true,
            description: "Create directory",
          });
          return { path: at.path, queued_for_plan_review: true, ok: true };
        }
        await native.fsCreateDir({ path: at.path });
        return { path: at.path, ok: true };
      } catch (error) {
        return { error: errorText(error), path: at.path };
      }
    },
  });

  /** The write guard and the read-before-edit rule; the path to edit. */
  async function editable(path: string): Promise<Located> {
    const at = await locate(ctx, path, "write");
    if (!at.ok) return at;
    if (!cachedRead(ctx, at.path)) {
      return { ok: false, answer: { error: "must call read_file on this path first (read-before-edit invariant).", path: at.path } };
    }
    return at;
  }

  const edit = tool({
    description:
      "Replace an exact string in a file. Requires read_file on this path first in the current session — this prevents blind edits. `old_string` must be unique in the file unless `replace_all: true`. Asks for user approval before writing.",
    inputSchema: z.object({ path: z.string(), ...editShape.shape }),
    needsApproval: true,
    execute: async ({ path, ...one }) => {
      const at = await editable(path);
      return at.ok ? applyEdits(at.path, [one], "edit", ctx) : at.answer;
    },
  });

  const multi_edit = tool({
    description:
      "Apply several exact-string replacements to a single file atomically. Each edit is applied in order to the running buffer; if any edit's old_string is missing or non-unique, the whole batch aborts before writing. Requires prior read_file on the path. Asks for user approval before writing.",
    inputSchema: z.object({ path: z.string(), edits: z.array(editShape).min(1) }),
    needsApproval: true,
    execute: async ({ path, edits }) => {
      const at = await editable(path);
      return at.ok ? applyEdits(at.path, edits, "multi_edit", ctx) : at.answer;
    },
  });

  const grep = tool({
    description:
      "Search file contents in the workspace using a regular expression. Honors .gitignore. Returns up to `max_results` (default 30, max 500) {path, line, text} hits, with a `truncated` flag when more existed. Long match lines are clipped to 160 chars. Use this for code navigation — do NOT brute-force read_file across the tree. Narrow with `glob` when you can; raise `max_results` only if the first batch truly isn't enough.",
    inputSchema: grepSchema,
    needsApproval: asks("root"),
    execute: async ({ pattern, root, glob, case_insensitive, max_results }) => {
      const refused = await outsideRefusal(root, "root");
      if (refused) return refused;
      const at = await locateRoot(ctx, root);
      if (!at.ok) return at.answer;
      try {
        const reply = await native.fsGrep({
          pattern,
          root: at.root,
          glob: glob ?? null,
          caseInsensitive: case_insensitive ?? null,
          maxResults: Math.min(max_results ?? GREP_DEFAULT_RESULTS, GREP_MAX_RESULTS),
        });
        const hits = reply.hits
          .filter((hit) => checkReadPath(hit.path).ok)
          .map((hit) => ({ path: hit.path, rel: hit.rel, line: hit.line, text: clipHitText(redact(hit.text)) }));
        // Folders such as node_modules or build that no ignore file names are left out, as in the
        // file listing; the model hears which, so it can search them by name when it must.
        const skipped = reply.skipped ?? [];
        return skipped.length > 0
          ? { root: at.root, hits, truncated: reply.truncated, files_scanned: reply.files_scanned, skipped }
          : { root: at.root, hits, truncated: reply.truncated, files_scanned: reply.files_scanned };
      } catch (error) {
        return { error: errorText(error), root: at.root };
      }
    },
  });

  const glob = tool({
    description:
      "Find files by a glob pattern over relative paths (e.g. `**/*.ts`, `src/**/test_*.py`). Honors .gitignore. Prefer this over `list_directory` for recursive matches. Returns up to `max_results` matches with a `truncated` flag.",
    inputSchema: globSchema,
    needsApproval: asks("root"),
    execute: async ({ pattern, root, max_results }) => {
      const refused = await outsideRefusal(root, "root");
      if (refused) return refused;
      const at = await locateRoot(ctx, root);
      if (!at.ok) return at.answer;
      try {
        const reply = await native.fsGlob({ pattern, root: at.root, maxResults: max_results ?? null });
        return { root: at.root, hits: reply.hits, truncated: reply.truncated };
      } catch (error) {
        return { error: errorText(error), root: at.root };
      }
    },
  });

  return { read_file, list_directory, write_file, create_directory, edit, multi_edit, grep, glob };
}
