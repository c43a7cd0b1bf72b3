// Generated from the native commands' argument declarations by `make commands-ts`: do
// not edit. The test CommandsTs.PageWrappersAreCurrent fails while it is stale.
import { invoke } from "../ipc";
import { currentWorkspaceEnv } from "./workspace-store";
import type { Channel } from "../ipc";
import type { GitDiscardEntry } from "./git-types";
import type { CommandResults } from "./native-results";
import type { McpAddInput } from "./native-types";
import type { WorkspaceEnv } from "./workspace-store";

export type AgentDisableHooksArgs = {
  agent: string;
};

export type AgentEnableHooksArgs = {
  agent: string;
};

export type AgentHooksSettingsFileArgs = {
  agent: string;
};

export type AgentHooksStatusArgs = {
  agent: string;
};

export type AiHttpRequestArgs = {
  url: string;
  method: string;
  headers?: Record<string, string> | null;
  body?: number[] | null;
  allowPrivateNetwork?: boolean | null;
  requestId?: number | null;
};

export type AiHttpRequestCancelArgs = {
  requestId: number;
};

export type AiHttpStreamArgs = {
  url: string;
  method: string;
  headers?: Record<string, string> | null;
  body?: number[] | null;
  allowPrivateNetwork?: boolean | null;
  onEvent: Channel<any>;
};

export type AiHttpStreamAckArgs = {
  onEvent: Channel<any>;
  bytes: number;
};

export type AiHttpStreamCancelArgs = {
  onEvent: Channel<any>;
};

export type ClaudeChatCancelArgs = {
  id: string;
};

export type ClaudeChatPermissionArgs = {
  id: string;
  requestId: string;
  allow: boolean;
};

export type ClaudeChatSendArgs = {
  id: string;
  prompt: string;
  cwd?: string | null;
  resume?: string | null;
  model?: string | null;
  appendSystem?: string | null;
  terminalSnapshot?: string | null;
  onEvent: Channel<any>;
};

export type ClaudeLoginArgs = {
  onEvent: Channel<any>;
};

export type ClaudeLoginSubmitCodeArgs = {
  code: string;
};

export type ClaudeMarketplaceAddArgs = {
  source: string;
};

export type ClaudeMarketplaceRemoveArgs = {
  name: string;
};

export type ClaudeMcpAddArgs = {
  input: McpAddInput;
};

export type ClaudePluginSetEnabledArgs = {
  plugin: string;
  enabled: boolean;
};

export type FolderTrustInspectArgs = {
  path: string;
  programs?: string[] | null;
};

export type FolderTrustSetArgs = {
  folder: string;
  decision?: string | null;
};

export type FsCanonicalizeArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type FsCopyArgs = {
  sources: string[];
  destDir: string;
  workspace?: WorkspaceEnv | null;
};

export type FsCreateDirArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type FsCreateFileArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type FsDeleteArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type FsGlobArgs = {
  pattern: string;
  root: string;
  maxResults?: number | null;
  workspace?: WorkspaceEnv | null;
};

export type FsGrepArgs = {
  pattern: string;
  root: string;
  glob?: string | string[] | null;
  caseInsensitive?: boolean | null;
  maxResults?: number | null;
  workspace?: WorkspaceEnv | null;
};

export type FsGrepInteractiveArgs = {
  pattern: string;
  root: string;
  maxResults?: number | null;
  workspace?: WorkspaceEnv | null;
};

export type FsListFilesArgs = {
  root: string;
  limit?: number | null;
  maxDepth?: number | null;
  workspace?: WorkspaceEnv | null;
  showHidden?: boolean | null;
};

export type FsReadDirArgs = {
  path: string;
  showHidden: boolean;
  gitDecorations?: boolean | null;
  workspace?: WorkspaceEnv | null;
};

export type FsReadFileArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type FsReadImageBase64Args = {
  path: string;
};

export type FsRenameArgs = {
  from: string;
  to: string;
  workspace?: WorkspaceEnv | null;
};

export type FsSearchArgs = {
  root: string;
  query: string;
  limit?: number | null;
  workspace?: WorkspaceEnv | null;
  showHidden?: boolean | null;
};

export type FsSearchPrepareArgs = {
  root: string;
  workspace?: WorkspaceEnv | null;
  showHidden?: boolean | null;
};

export type FsStatArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type FsWatchAddArgs = {
  paths: string[];
  workspace?: WorkspaceEnv | null;
};

export type FsWatchRemoveArgs = {
  paths: string[];
  workspace?: WorkspaceEnv | null;
};

export type FsWatchTreeAddArgs = {
  root: string;
  workspace?: WorkspaceEnv | null;
};

export type FsWatchTreeRemoveArgs = {
  root: string;
  workspace?: WorkspaceEnv | null;
};

export type FsWriteFileArgs = {
  path: string;
  content: string;
  workspace?: WorkspaceEnv | null;
  source?: string | null;
  expected?: string | null;
};

export type FsWriteTempImageArgs = {
  base64: string;
  mediaType: string;
};

export type GitCheckoutBranchArgs = {
  repoRoot: string;
  branch: string;
  workspace?: WorkspaceEnv | null;
};

export type GitCommitArgs = {
  repoRoot: string;
  message: string;
  workspace?: WorkspaceEnv | null;
};

export type GitCommitFileDiffArgs = {
  repoRoot: string;
  sha: string;
  path: string;
  originalPath?: string | null;
  workspace?: WorkspaceEnv | null;
};

export type GitCommitFilesArgs = {
  repoRoot: string;
  sha: string;
  workspace?: WorkspaceEnv | null;
};

export type GitDiffArgs = {
  repoRoot: string;
  path?: string | null;
  staged: boolean;
  workspace?: WorkspaceEnv | null;
};

export type GitDiffContentArgs = {
  repoRoot: string;
  path: string;
  staged: boolean;
  originalPath?: string | null;
  workspace?: WorkspaceEnv | null;
};

export type GitDiscardArgs = {
  repoRoot: string;
  entries: GitDiscardEntry[];
  workspace?: WorkspaceEnv | null;
};

export type GitFetchArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitListBranchesArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitLogArgs = {
  repoRoot: string;
  limit?: number | null;
  fromSha?: string | null;
  skip?: number | null;
  workspace?: WorkspaceEnv | null;
};

export type GitMergeAbortArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitMergeContinueArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitPanelSnapshotArgs = {
  cwd: string;
  workspace?: WorkspaceEnv | null;
};

export type GitPullFfOnlyArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitPushArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitRemoteUrlArgs = {
  repoRoot: string;
  name?: string | null;
  workspace?: WorkspaceEnv | null;
};

export type GitResolveConflictArgs = {
  repoRoot: string;
  path: string;
  content: string;
  workspace?: WorkspaceEnv | null;
};

export type GitResolveRepoArgs = {
  cwd: string;
  workspace?: WorkspaceEnv | null;
};

export type GitShowCommitArgs = {
  repoRoot: string;
  sha: string;
  workspace?: WorkspaceEnv | null;
};

export type GitShowImageBase64Args = {
  repoRoot: string;
  spec: string;
  workspace?: WorkspaceEnv | null;
};

export type GitStageArgs = {
  repoRoot: string;
  paths: string[];
  workspace?: WorkspaceEnv | null;
};

export type GitStashPopArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitStashPushArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitStatusArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type GitUnstageArgs = {
  repoRoot: string;
  paths: string[];
  workspace?: WorkspaceEnv | null;
};

export type GitWatchFoldersArgs = {
  repoRoot: string;
  workspace?: WorkspaceEnv | null;
};

export type HistoryCommandsArgs = {
  prefix: string;
  limit?: number | null;
};

export type HistoryListArgs = {
  query: string;
  limit?: number | null;
};

export type HistoryRecordArgs = {
  command: string;
};

export type HistorySuggestArgs = {
  line: string;
};

export type ListSubdirsArgs = {
  path: string;
  showHidden: boolean;
  workspace?: WorkspaceEnv | null;
};

export type LmPingArgs = {
  baseUrl: string;
};

export type LspDetectArgs = {
  command: string;
  root?: string | null;
};

export type LspKillArgs = {
  id: number;
};

export type LspResolveRootArgs = {
  path: string;
  markers: string[];
};

export type LspSendArgs = {
  id: number;
  message: string;
};

export type LspSpawnArgs = {
  command: string;
  args: string[];
  env?: Record<string, string> | null;
  root?: string | null;
  maxRssMb?: number | null;
  workspace?: WorkspaceEnv | null;
  onMessage: Channel<any>;
  onExit: Channel<any>;
};

export type OpenSettingsWindowArgs = {
  tab?: string | null;
};

export type PtyAckArgs = {
  id: number;
  bytes: number;
};

export type PtyCloseArgs = {
  id: number;
};

export type PtyHasForegroundJobArgs = {
  id: number;
};

export type PtyHasForegroundProcessArgs = {
  id: number;
};

export type PtyOpenArgs = {
  cols: number;
  rows: number;
  cwd?: string | null;
  workspace?: WorkspaceEnv | null;
  blocks?: boolean | null;
  shell?: string | null;
  prestarted?: boolean | null;
  scrollback?: number | null;
  onData: Channel<any>;
  onExit: Channel<any>;
};

export type PtyResizeArgs = {
  id: number;
  cols: number;
  rows: number;
  scrollback?: number | null;
};

export type SecretsDeleteArgs = {
  service: string;
  account: string;
};

export type SecretsGetArgs = {
  service: string;
  account: string;
};

export type SecretsGetAllArgs = {
  service: string;
  accounts: string[];
};

export type SecretsSetArgs = {
  service: string;
  account: string;
  password: string;
};

export type SetUnsavedWorkArgs = {
  value: boolean;
};

export type ShellBgKillArgs = {
  handle: number;
};

export type ShellBgLogsArgs = {
  handle: number;
  sinceOffset?: number | null;
};

export type ShellBgRemoveArgs = {
  handle: number;
};

export type ShellBgSpawnArgs = {
  command: string;
  cwd?: string | null;
  workspace?: WorkspaceEnv | null;
};

export type ShellRunCommandArgs = {
  command: string;
  cwd?: string | null;
  timeoutSecs?: number | null;
  workspace?: WorkspaceEnv | null;
};

export type ShellSessionCloseArgs = {
  id: number;
};

export type ShellSessionOpenArgs = {
  cwd?: string | null;
  workspace?: WorkspaceEnv | null;
};

export type ShellSessionRunArgs = {
  id: number;
  command: string;
  cwd?: string | null;
  timeoutSecs?: number | null;
  workspace?: WorkspaceEnv | null;
};

export type SkillsReadArgs = {
  path: string;
};

export type SttDeleteModelArgs = {
  model: string;
};

export type SttDownloadModelArgs = {
  model: string;
};

export type SttModelStateArgs = {
  model: string;
};

export type SttStopAndTranscribeArgs = {
  model: string;
  language?: string | null;
};

export type WorkspaceAuthorizeArgs = {
  path: string;
  workspace?: WorkspaceEnv | null;
};

export type WslHomeArgs = {
  distro: string;
};

export const commands = {
  agentDisableHooks: (args: AgentDisableHooksArgs) =>
    invoke<CommandResults["agent_disable_hooks"]>("agent_disable_hooks", args),
  agentEnableHooks: (args: AgentEnableHooksArgs) =>
    invoke<CommandResults["agent_enable_hooks"]>("agent_enable_hooks", args),
  agentHooksSettingsFile: (args: AgentHooksSettingsFileArgs) =>
    invoke<CommandResults["agent_hooks_settings_file"]>("agent_hooks_settings_file", args),
  agentHooksStatus: (args: AgentHooksStatusArgs) =>
    invoke<CommandResults["agent_hooks_status"]>("agent_hooks_status", args),
  aiHttpRequest: (args: AiHttpRequestArgs) =>
    invoke<CommandResults["ai_http_request"]>("ai_http_request", args),
  aiHttpRequestCancel: (args: AiHttpRequestCancelArgs) =>
    invoke<CommandResults["ai_http_request_cancel"]>("ai_http_request_cancel", args),
  aiHttpStream: (args: AiHttpStreamArgs) =>
    invoke<CommandResults["ai_http_stream"]>("ai_http_stream", args),
  aiHttpStreamAck: (args: AiHttpStreamAckArgs) =>
    invoke<CommandResults["ai_http_stream_ack"]>("ai_http_stream_ack", args),
  aiHttpStreamCancel: (args: AiHttpStreamCancelArgs) =>
    invoke<CommandResults["ai_http_stream_cancel"]>("ai_http_stream_cancel", args),
  claudeChatCancel: (args: ClaudeChatCancelArgs) =>
    invoke<CommandResults["claude_chat_cancel"]>("claude_chat_cancel", args),
  claudeChatList: () => invoke<CommandResults["claude_chat_list"]>("claude_chat_list"),
  claudeChatPermission: (args: ClaudeChatPermissionArgs) =>
    invoke<CommandResults["claude_chat_permission"]>("claude_chat_permission", args),
  claudeChatSend: (args: ClaudeChatSendArgs) =>
    invoke<CommandResults["claude_chat_send"]>("claude_chat_send", args),
  claudeCodeDetect: () => invoke<CommandResults["claude_code_detect"]>("claude_code_detect"),
  claudeLogin: (args: ClaudeLoginArgs) =>
    invoke<CommandResults["claude_login"]>("claude_login", args),
  claudeLoginCancel: () => invoke<CommandResults["claude_login_cancel"]>("claude_login_cancel"),
  claudeLoginSubmitCode: (args: ClaudeLoginSubmitCodeArgs) =>
    invoke<CommandResults["claude_login_submit_code"]>("claude_login_submit_code", args),
  claudeLogout: () => invoke<CommandResults["claude_logout"]>("claude_logout"),
  claudeMarketplaceAdd: (args: ClaudeMarketplaceAddArgs) =>
    invoke<CommandResults["claude_marketplace_add"]>("claude_marketplace_add", args),
  claudeMarketplaceRemove: (args: ClaudeMarketplaceRemoveArgs) =>
    invoke<CommandResults["claude_marketplace_remove"]>("claude_marketplace_remove", args),
  claudeMarketplacesList: () => invoke<CommandResults["claude_marketplaces_list"]>("claude_marketplaces_list"),
  claudeMcpAdd: (args: ClaudeMcpAddArgs) =>
    invoke<CommandResults["claude_mcp_add"]>("claude_mcp_add", args),
  claudePluginSetEnabled: (args: ClaudePluginSetEnabledArgs) =>
    invoke<CommandResults["claude_plugin_set_enabled"]>("claude_plugin_set_enabled", args),
  claudePluginsList: () => invoke<CommandResults["claude_plugins_list"]>("claude_plugins_list"),
  folderTrustInspect: (args: FolderTrustInspectArgs) =>
    invoke<CommandResults["folder_trust_inspect"]>("folder_trust_inspect", args),
  folderTrustList: () => invoke<CommandResults["folder_trust_list"]>("folder_trust_list"),
  folderTrustSet: (args: FolderTrustSetArgs) =>
    invoke<CommandResults["folder_trust_set"]>("folder_trust_set", args),
  fsCanonicalize: (args: FsCanonicalizeArgs) =>
    invoke<CommandResults["fs_canonicalize"]>("fs_canonicalize", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsCopy: (args: FsCopyArgs) =>
    invoke<CommandResults["fs_copy"]>("fs_copy", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsCreateDir: (args: FsCreateDirArgs) =>
    invoke<CommandResults["fs_create_dir"]>("fs_create_dir", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsCreateFile: (args: FsCreateFileArgs) =>
    invoke<CommandResults["fs_create_file"]>("fs_create_file", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsDelete: (args: FsDeleteArgs) =>
    invoke<CommandResults["fs_delete"]>("fs_delete", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsGlob: (args: FsGlobArgs) =>
    invoke<CommandResults["fs_glob"]>("fs_glob", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsGrep: (args: FsGrepArgs) =>
    invoke<CommandResults["fs_grep"]>("fs_grep", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsGrepInteractive: (args: FsGrepInteractiveArgs) =>
    invoke<CommandResults["fs_grep_interactive"]>("fs_grep_interactive", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsListFiles: (args: FsListFilesArgs) =>
    invoke<CommandResults["fs_list_files"]>("fs_list_files", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsReadDir: (args: FsReadDirArgs) =>
    invoke<CommandResults["fs_read_dir"]>("fs_read_dir", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsReadFile: (args: FsReadFileArgs) =>
    invoke<CommandResults["fs_read_file"]>("fs_read_file", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsReadImageBase64: (args: FsReadImageBase64Args) =>
    invoke<CommandResults["fs_read_image_base64"]>("fs_read_image_base64", args),
  fsRename: (args: FsRenameArgs) =>
    invoke<CommandResults["fs_rename"]>("fs_rename", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsSearch: (args: FsSearchArgs) =>
    invoke<CommandResults["fs_search"]>("fs_search", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsSearchPrepare: (args: FsSearchPrepareArgs) =>
    invoke<CommandResults["fs_search_prepare"]>("fs_search_prepare", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsStat: (args: FsStatArgs) =>
    invoke<CommandResults["fs_stat"]>("fs_stat", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsWatchAdd: (args: FsWatchAddArgs) =>
    invoke<CommandResults["fs_watch_add"]>("fs_watch_add", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsWatchRemove: (args: FsWatchRemoveArgs) =>
    invoke<CommandResults["fs_watch_remove"]>("fs_watch_remove", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsWatchTreeAdd: (args: FsWatchTreeAddArgs) =>
    invoke<CommandResults["fs_watch_tree_add"]>("fs_watch_tree_add", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsWatchTreeRemove: (args: FsWatchTreeRemoveArgs) =>
    invoke<CommandResults["fs_watch_tree_remove"]>("fs_watch_tree_remove", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsWriteFile: (args: FsWriteFileArgs) =>
    invoke<CommandResults["fs_write_file"]>("fs_write_file", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  fsWriteTempImage: (args: FsWriteTempImageArgs) =>
    invoke<CommandResults["fs_write_temp_image"]>("fs_write_temp_image", args),
  getLaunchDir: () => invoke<CommandResults["get_launch_dir"]>("get_launch_dir"),
  gitCheckoutBranch: (args: GitCheckoutBranchArgs) =>
    invoke<CommandResults["git_checkout_branch"]>("git_checkout_branch", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitCommit: (args: GitCommitArgs) =>
    invoke<CommandResults["git_commit"]>("git_commit", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitCommitFileDiff: (args: GitCommitFileDiffArgs) =>
    invoke<CommandResults["git_commit_file_diff"]>("git_commit_file_diff", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitCommitFiles: (args: GitCommitFilesArgs) =>
    invoke<CommandResults["git_commit_files"]>("git_commit_files", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitDiff: (args: GitDiffArgs) =>
    invoke<CommandResults["git_diff"]>("git_diff", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitDiffContent: (args: GitDiffContentArgs) =>
    invoke<CommandResults["git_diff_content"]>("git_diff_content", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitDiscard: (args: GitDiscardArgs) =>
    invoke<CommandResults["git_discard"]>("git_discard", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitFetch: (args: GitFetchArgs) =>
    invoke<CommandResults["git_fetch"]>("git_fetch", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitListBranches: (args: GitListBranchesArgs) =>
    invoke<CommandResults["git_list_branches"]>("git_list_branches", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitLog: (args: GitLogArgs) =>
    invoke<CommandResults["git_log"]>("git_log", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitMergeAbort: (args: GitMergeAbortArgs) =>
    invoke<CommandResults["git_merge_abort"]>("git_merge_abort", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitMergeContinue: (args: GitMergeContinueArgs) =>
    invoke<CommandResults["git_merge_continue"]>("git_merge_continue", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitPanelSnapshot: (args: GitPanelSnapshotArgs) =>
    invoke<CommandResults["git_panel_snapshot"]>("git_panel_snapshot", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitPullFfOnly: (args: GitPullFfOnlyArgs) =>
    invoke<CommandResults["git_pull_ff_only"]>("git_pull_ff_only", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitPush: (args: GitPushArgs) =>
    invoke<CommandResults["git_push"]>("git_push", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitRemoteUrl: (args: GitRemoteUrlArgs) =>
    invoke<CommandResults["git_remote_url"]>("git_remote_url", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitResolveConflict: (args: GitResolveConflictArgs) =>
    invoke<CommandResults["git_resolve_conflict"]>("git_resolve_conflict", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitResolveRepo: (args: GitResolveRepoArgs) =>
    invoke<CommandResults["git_resolve_repo"]>("git_resolve_repo", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitShowCommit: (args: GitShowCommitArgs) =>
    invoke<CommandResults["git_show_commit"]>("git_show_commit", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitShowImageBase64: (args: GitShowImageBase64Args) =>
    invoke<CommandResults["git_show_image_base64"]>("git_show_image_base64", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitStage: (args: GitStageArgs) =>
    invoke<CommandResults["git_stage"]>("git_stage", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitStashPop: (args: GitStashPopArgs) =>
    invoke<CommandResults["git_stash_pop"]>("git_stash_pop", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitStashPush: (args: GitStashPushArgs) =>
    invoke<CommandResults["git_stash_push"]>("git_stash_push", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitStatus: (args: GitStatusArgs) =>
    invoke<CommandResults["git_status"]>("git_status", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitUnstage: (args: GitUnstageArgs) =>
    invoke<CommandResults["git_unstage"]>("git_unstage", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  gitWatchFolders: (args: GitWatchFoldersArgs) =>
    invoke<CommandResults["git_watch_folders"]>("git_watch_folders", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  historyCommands: (args: HistoryCommandsArgs) =>
    invoke<CommandResults["history_commands"]>("history_commands", args),
  historyList: (args: HistoryListArgs) =>
    invoke<CommandResults["history_list"]>("history_list", args),
  historyRecord: (args: HistoryRecordArgs) =>
    invoke<CommandResults["history_record"]>("history_record", args),
  historySuggest: (args: HistorySuggestArgs) =>
    invoke<CommandResults["history_suggest"]>("history_suggest", args),
  listSubdirs: (args: ListSubdirsArgs) =>
    invoke<CommandResults["list_subdirs"]>("list_subdirs", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  lmPing: (args: LmPingArgs) =>
    invoke<CommandResults["lm_ping"]>("lm_ping", args),
  lspDetect: (args: LspDetectArgs) =>
    invoke<CommandResults["lsp_detect"]>("lsp_detect", args),
  lspHostPid: () => invoke<CommandResults["lsp_host_pid"]>("lsp_host_pid"),
  lspKill: (args: LspKillArgs) =>
    invoke<CommandResults["lsp_kill"]>("lsp_kill", args),
  lspResolveRoot: (args: LspResolveRootArgs) =>
    invoke<CommandResults["lsp_resolve_root"]>("lsp_resolve_root", args),
  lspSend: (args: LspSendArgs) =>
    invoke<CommandResults["lsp_send"]>("lsp_send", args),
  lspSpawn: (args: LspSpawnArgs) =>
    invoke<CommandResults["lsp_spawn"]>("lsp_spawn", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  openSettingsWindow: (args: OpenSettingsWindowArgs = {}) =>
    invoke<CommandResults["open_settings_window"]>("open_settings_window", args),
  ptyAck: (args: PtyAckArgs) =>
    invoke<CommandResults["pty_ack"]>("pty_ack", args),
  ptyClose: (args: PtyCloseArgs) =>
    invoke<CommandResults["pty_close"]>("pty_close", args),
  ptyCloseAll: () => invoke<CommandResults["pty_close_all"]>("pty_close_all"),
  ptyHasForegroundJob: (args: PtyHasForegroundJobArgs) =>
    invoke<CommandResults["pty_has_foreground_job"]>("pty_has_foreground_job", args),
  ptyHasForegroundProcess: (args: PtyHasForegroundProcessArgs) =>
    invoke<CommandResults["pty_has_foreground_process"]>("pty_has_foreground_process", args),
  ptyListShells: () => invoke<CommandResults["pty_list_shells"]>("pty_list_shells"),
  ptyOpen: (args: PtyOpenArgs) =>
    invoke<CommandResults["pty_open"]>("pty_open", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  ptyResize: (args: PtyResizeArgs) =>
    invoke<CommandResults["pty_resize"]>("pty_resize", args),
  ptyShellName: () => invoke<CommandResults["pty_shell_name"]>("pty_shell_name"),
  secretsDelete: (args: SecretsDeleteArgs) =>
    invoke<CommandResults["secrets_delete"]>("secrets_delete", args),
  secretsGet: (args: SecretsGetArgs) =>
    invoke<CommandResults["secrets_get"]>("secrets_get", args),
  secretsGetAll: (args: SecretsGetAllArgs) =>
    invoke<CommandResults["secrets_get_all"]>("secrets_get_all", args),
  secretsSet: (args: SecretsSetArgs) =>
    invoke<CommandResults["secrets_set"]>("secrets_set", args),
  setUnsavedWork: (args: SetUnsavedWorkArgs) =>
    invoke<CommandResults["set_unsaved_work"]>("set_unsaved_work", args),
  shellBgKill: (args: ShellBgKillArgs) =>
    invoke<CommandResults["shell_bg_kill"]>("shell_bg_kill", args),
  shellBgList: () => invoke<CommandResults["shell_bg_list"]>("shell_bg_list"),
  shellBgLogs: (args: ShellBgLogsArgs) =>
    invoke<CommandResults["shell_bg_logs"]>("shell_bg_logs", args),
  shellBgRemove: (args: ShellBgRemoveArgs) =>
    invoke<CommandResults["shell_bg_remove"]>("shell_bg_remove", args),
  shellBgSpawn: (args: ShellBgSpawnArgs) =>
    invoke<CommandResults["shell_bg_spawn"]>("shell_bg_spawn", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  shellRunCommand: (args: ShellRunCommandArgs) =>
    invoke<CommandResults["shell_run_command"]>("shell_run_command", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  shellSessionClose: (args: ShellSessionCloseArgs) =>
    invoke<CommandResults["shell_session_close"]>("shell_session_close", args),
  shellSessionOpen: (args: ShellSessionOpenArgs = {}) =>
    invoke<CommandResults["shell_session_open"]>("shell_session_open", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  shellSessionRun: (args: ShellSessionRunArgs) =>
    invoke<CommandResults["shell_session_run"]>("shell_session_run", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  skillsList: () => invoke<CommandResults["skills_list"]>("skills_list"),
  skillsRead: (args: SkillsReadArgs) =>
    invoke<CommandResults["skills_read"]>("skills_read", args),
  sttCancelRecording: () => invoke<CommandResults["stt_cancel_recording"]>("stt_cancel_recording"),
  sttDeleteModel: (args: SttDeleteModelArgs) =>
    invoke<CommandResults["stt_delete_model"]>("stt_delete_model", args),
  sttDownloadModel: (args: SttDownloadModelArgs) =>
    invoke<CommandResults["stt_download_model"]>("stt_download_model", args),
  sttModelState: (args: SttModelStateArgs) =>
    invoke<CommandResults["stt_model_state"]>("stt_model_state", args),
  sttModelStates: () => invoke<CommandResults["stt_model_states"]>("stt_model_states"),
  sttStartRecording: () => invoke<CommandResults["stt_start_recording"]>("stt_start_recording"),
  sttStopAndTranscribe: (args: SttStopAndTranscribeArgs) =>
    invoke<CommandResults["stt_stop_and_transcribe"]>("stt_stop_and_transcribe", args),
  workspaceAuthorize: (args: WorkspaceAuthorizeArgs) =>
    invoke<CommandResults["workspace_authorize"]>("workspace_authorize", { ...args, workspace: args.workspace ?? currentWorkspaceEnv() }),
  workspaceCurrentDir: () => invoke<CommandResults["workspace_current_dir"]>("workspace_current_dir"),
  wslDefaultDistro: () => invoke<CommandResults["wsl_default_distro"]>("wsl_default_distro"),
  wslHome: (args: WslHomeArgs) =>
    invoke<CommandResults["wsl_home"]>("wsl_home", args),
  wslListDistros: () => invoke<CommandResults["wsl_list_distros"]>("wsl_list_distros"),
} as const;
