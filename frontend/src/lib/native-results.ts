// What each native command answers, by name. The wrappers in native-commands.gen.ts are
// generated from the native argument declarations; their results are named here, once.
import type {
  GitBranch,
  GitCommitFile,
  GitCommitResult,
  GitCommitSummary,
  GitDiffContent,
  GitDiffText,
  GitImage,
  GitPanelSnapshot,
  GitPushResult,
  GitRepoInfo,
  GitStatus,
} from "./git-types";
import type {
  AiHttpWireResponse,
  BgJob,
  BgLogs,
  ClaudeCodeStatus,
  DirEntry,
  FileListResult,
  FsReadFileResult,
  FsStat,
  GlobResult,
  GrepResult,
  ImageFile,
  MarketplaceInfo,
  PluginInfo,
  RunResult,
  SearchResult,
  SessionRunResult,
  ShellInfo,
  SkillInfo,
  WslDistro,
} from "./native-types";

/** The user's answer about a folder's own programs; null while undecided. */
export type FolderTrustDecision = "trusted" | "untrusted" | null;

/** One program a folder would run once trusted, and the file that names it. */
export interface FolderRun {
  kind: "hook" | "mcp" | "apiKeyHelper" | "helper" | "env" | "languageServer" | "unreadable";
  text: string;
  source: string;
}

/**
 * What an answer about a folder covers: its repository without the repositories inside it, the
 * folder and those below it without repositories, or (the home folder, "/") the folder only.
 */
export type TrustCoverage = "repository" | "folder" | "folderOnly";

/** What a working folder would run, for the folder the decision is about. */
export interface FolderTrustInspection {
  folder: string;
  decision: FolderTrustDecision;
  covers: TrustCoverage;
  hasAgentFiles: boolean;
  runs: FolderRun[];
}

/** A speech model on disk: installed, being downloaded, and its size when installed. */
export interface SttModelState {
  installed: boolean;
  downloading: boolean;
  sizeBytes: number | null;
}

export interface SttModelEntry extends SttModelState {
  model: string;
}

/** The payload of "tavro:stt-download-progress". */
export interface SttDownloadProgress {
  model: string;
  downloaded: number;
  total: number | null;
}

export interface CommandResults {
  agent_disable_hooks: null;
  agent_enable_hooks: null;
  agent_hooks_settings_file: string;
  agent_hooks_status: boolean;
  ai_http_request: AiHttpWireResponse;
  ai_http_request_cancel: null;
  ai_http_stream: null;
  ai_http_stream_cancel: null;
  ai_http_stream_ack: null;
  claude_chat_cancel: null;
  /** The ids of the running turns that the calling window started. */
  claude_chat_list: string[];
  /** Rejects with "This permission request is no longer waiting." when nothing waits under it. */
  claude_chat_permission: null;
  claude_chat_send: null;
  claude_code_detect: ClaudeCodeStatus | null;
  claude_login: null;
  claude_login_cancel: null;
  claude_login_submit_code: null;
  claude_logout: null;
  claude_marketplace_add: null;
  claude_marketplace_remove: null;
  claude_marketplaces_list: MarketplaceInfo[];
  claude_mcp_add: null;
  claude_plugin_set_enabled: null;
  claude_plugins_list: PluginInfo[];
  fs_canonicalize: string;
  fs_copy: null;
  fs_create_dir: null;
  fs_create_file: null;
  fs_delete: null;
  fs_glob: GlobResult;
  fs_grep: GrepResult;
  fs_grep_interactive: GrepResult;
  fs_list_files: FileListResult;
  fs_read_dir: DirEntry[];
  fs_read_file: FsReadFileResult;
  fs_read_image_base64: ImageFile;
  fs_rename: null;
  fs_search: SearchResult;
  fs_search_prepare: null;
  fs_stat: FsStat;
  fs_watch_add: null;
  fs_watch_remove: null;
  fs_watch_tree_add: null;
  fs_watch_tree_remove: null;
  fs_write_file: null;
  fs_write_temp_image: string;
  get_launch_dir: string | null;
  folder_trust_inspect: FolderTrustInspection;
  folder_trust_set: null;
  folder_trust_list: { folder: string; decision: FolderTrustDecision }[];
  git_checkout_branch: null;
  git_commit: GitCommitResult;
  git_commit_file_diff: GitDiffContent;
  git_commit_files: GitCommitFile[];
  git_diff: GitDiffText;
  git_diff_content: GitDiffContent;
  git_discard: null;
  git_fetch: null;
  git_list_branches: { branches: GitBranch[] };
  git_log: GitCommitSummary[];
  git_merge_abort: null;
  git_merge_continue: GitCommitResult;
  git_panel_snapshot: GitPanelSnapshot;
  git_pull_ff_only: null;
  git_push: GitPushResult;
  git_remote_url: string | null;
  git_resolve_conflict: null;
  git_resolve_repo: GitRepoInfo | null;
  git_show_commit: GitDiffText;
  git_show_image_base64: GitImage | null;
  git_stage: null;
  git_stash_pop: null;
  git_stash_push: null;
  git_status: GitStatus;
  git_unstage: null;
  git_watch_folders: string[];
  history_commands: string[];
  history_list: string[];
  history_record: null;
  history_suggest: string | null;
  list_subdirs: string[];
  lm_ping: number;
  lsp_detect: string | null;
  lsp_host_pid: number;
  lsp_kill: null;
  lsp_resolve_root: string | null;
  lsp_send: null;
  lsp_spawn: number;
  open_settings_window: null;
  pty_ack: null;
  pty_close: null;
  pty_close_all: number;
  pty_has_foreground_job: boolean;
  pty_has_foreground_process: boolean;
  pty_list_shells: ShellInfo[];
  pty_open: number;
  pty_resize: null;
  pty_shell_name: string;
  secrets_delete: null;
  secrets_get: string | null;
  secrets_get_all: Array<string | null>;
  secrets_set: null;
  set_unsaved_work: null;
  shell_bg_kill: null;
  shell_bg_list: BgJob[];
  shell_bg_logs: BgLogs;
  shell_bg_remove: null;
  shell_bg_spawn: number;
  shell_run_command: RunResult;
  shell_session_close: null;
  shell_session_open: number;
  shell_session_run: SessionRunResult;
  skills_list: SkillInfo[];
  skills_read: string;
  stt_cancel_recording: null;
  stt_delete_model: null;
  stt_download_model: null;
  stt_model_state: SttModelState;
  stt_model_states: SttModelEntry[];
  stt_start_recording: null;
  stt_stop_and_transcribe: string;
  workspace_authorize: string;
  workspace_current_dir: string;
  wsl_default_distro: string | null;
  wsl_home: string;
  wsl_list_distros: WslDistro[];
}
