// The shapes the native commands take and answer, as they cross the wire. Apart from the
// wrappers (native.ts, native-commands.gen.ts), which import them, so that the types sit below
// every caller.

export type FsReadFileResult =
  | { kind: "text"; content: string; size: number }
  | { kind: "binary"; size: number }
  | { kind: "toolarge"; size: number; limit: number };

/** Facts of a path; a link reports its target. `mtime` in milliseconds. */
export interface FsStat {
  size: number;
  mtime: number;
  kind: string;
}

export interface DirEntry {
  name: string;
  kind: string;
  size: number;
  mtime: number;
  gitignored: boolean;
}

/** A matching line: `path` is for opening the file, `rel` for showing it; `line` counts from 1. */
export interface GrepHit {
  path: string;
  rel: string;
  line: number;
  text: string;
}

export interface GrepResult<Hit = GrepHit> {
  hits: Hit[];
  truncated: boolean;
  files_scanned: number;
  /** Built-in folder names left out where no ignore file of the project speaks (as the listing does). */
  skipped: string[];
}

export interface GlobHit {
  path: string;
  rel: string;
}

export interface GlobResult<Hit = GlobHit> {
  hits: Hit[];
  truncated: boolean;
}

/** Replies of the commands the views call directly: `fs_list_files` and `fs_search`. */
export interface FileListResult {
  files: string[];
  truncated: boolean;
  /** Built-in names (node_modules, build, …) left out because no ignore file of the project says what to leave out. */
  skipped: string[];
}

export interface SearchHit {
  path: string;
  rel: string;
  name: string;
  is_dir: boolean;
}

export interface SearchResult {
  hits: SearchHit[];
  /** The folder holds more entries than the search keeps: only part of it was ranked. */
  truncated: boolean;
  /** Built-in names (node_modules, build, …) left out because no ignore file of the project says what to leave out. */
  skipped: string[];
}

export interface RunResult {
  stdout: string;
  stderr: string;
  exit_code: number | null;
  timed_out: boolean;
  truncated: boolean;
}

export interface SessionRunResult extends RunResult {
  cwd_after: string;
}

export interface BgLogs {
  bytes: string;
  next_offset: number;
  dropped: number;
  exited: boolean;
  exit_code: number | null;
}

export interface BgJob {
  handle: number;
  command: string;
  cwd: string | null;
  started_at_ms: number;
  exited: boolean;
  exit_code: number | null;
}

export interface GitLogOptions {
  limit?: number | null;
  /** The commit the walk starts at (HEAD when absent): the first commit of the first page. */
  fromSha?: string | null;
  /** Commits of that walk already listed. */
  skip?: number | null;
}

export interface ChatUsage {
  inputTokens: number;
  outputTokens: number;
  cacheReadInputTokens: number;
  cacheCreationInputTokens: number;
  numTurns: number;
  totalCostUsd: number | null;
}

/** The events of one chat turn of the claude agent, in the order the agent produced them. */
export type ClaudeChatEvent =
  | { kind: "started"; session_id: string; model: string | null }
  | { kind: "delta"; text: string }
  | { kind: "toolUse"; id: string; name: string; input: unknown }
  | { kind: "toolResult"; tool_use_id: string; output: string; is_error: boolean }
  | { kind: "done"; session_id: string | null; usage: ChatUsage | null }
  | { kind: "error"; message: string }
  /**
   * The agent is retrying a failed request to the model API ("retrying (3/10): 401 …"):
   * `status` is the HTTP status (null when the request never got one), `error` the agent's
   * word for the failure, `delayMs` the wait before the next attempt. Progress only: the turn
   * still ends with "done" or "error".
   */
  | {
      kind: "retry";
      attempt: number;
      maxRetries: number | null;
      status: number | null;
      error: string | null;
      delayMs: number | null;
    }
  /** The agent waits for the user's answer before running a tool (see claude_chat_permission). */
  | { kind: "permission"; requestId: string; toolName: string; input: unknown; toolUseId: string | null };

export type ClaudeLoginEvent = { kind: "url"; url: string } | { kind: "done" } | { kind: "error"; message: string };

export interface ClaudeCodeStatus {
  path: string;
  loggedIn: boolean;
  email: string | null;
}

export interface PluginInfo {
  id: string;
  name: string;
  marketplace: string;
  version: string;
  scope: string;
  enabled: boolean;
  mcpServerCount: number;
}

export interface MarketplaceInfo {
  name: string;
  source: string;
  origin: string;
}

export interface McpAddInput {
  name: string;
  kind: string;
  value: string;
  scope: string;
  cwd?: string | null;
  transport?: string | null;
}

export interface SkillInfo {
  name: string;
  description: string;
  path: string;
}

/** One installed shell: `integrated` when command blocks and directory tracking work in it. */
export interface ShellInfo {
  name: string;
  path: string;
  integrated: boolean;
}

/** The answer as it crosses the wire: the body as Base64 text. */
export interface AiHttpWireResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/** A working-tree image as Base64: the reply of fs_read_image_base64. */
export interface ImageFile {
  media_type: string;
  base64: string;
  size: number;
}

/** One entry of the distribution listing. */
export interface WslDistro {
  name: string;
  default: boolean;
  running: boolean;
}
