// Typed wrappers of the native commands the views share. Each one shapes the argument object
// (optional parameters left out are sent as null, which the commands treat as not given) and
// returns the command's promise unchanged: no catching, retrying or caching here. A wrapper
// that takes `workspace` reads the current env when it is called, so a call made after a
// switch carries the new env.
import { nativeAiHttp } from "./native-ai-http";
import { commands } from "./native-commands.gen";

export type {
  FsReadFileResult,
  FsStat,
  DirEntry,
  GrepHit,
  GrepResult,
  GlobHit,
  GlobResult,
  FileListResult,
  SearchHit,
  SearchResult,
  RunResult,
  SessionRunResult,
  BgLogs,
  BgJob,
  GitLogOptions,
  ChatUsage,
  ClaudeChatEvent,
  ClaudeLoginEvent,
  ClaudeCodeStatus,
  PluginInfo,
  MarketplaceInfo,
  McpAddInput,
  SkillInfo,
} from "./native-types";

// ---- the wrappers -----------------------------------------------------------------------------

export const native = {
  ...commands,
  // Without allowPrivateNetwork the request proxy refuses private and loopback addresses.
  // An aborted `signal` ends the request (a probe that gave up waiting).
  httpFetchHeaders: (url: string, method: string, signal?: AbortSignal | null) => nativeAiHttp.request({ url, method }, signal),
} as const;

export type Native = typeof native;
