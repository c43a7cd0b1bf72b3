#pragma once
// Chat turns: one headless run of the claude program per turn, its events streamed to the page.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/claude/chat_stream.hpp"
#include "modules/claude/claude_state.hpp"
#include "modules/workspace/registry.hpp"

namespace tavro::claude {

// What claude_chat_send reads (before its onEvent channel), in reading order.
struct ChatSendArgs {
    std::string id;
    std::string prompt;
    std::optional<Path> cwd;
    std::optional<std::string> resume;
    std::optional<std::string> model;
    std::optional<std::string> append_system;
    std::optional<ContentText> terminal_snapshot;  // the terminal's text, kept in a file
    void fields(auto& f) {
        f("id", id), f("prompt", prompt), f("cwd", cwd), f("resume", resume), f("model", model),
            f("appendSystem", append_system), f("terminalSnapshot", terminal_snapshot);
    }
};

// claude_chat_send as the page calls it: the turn, and the channel its events go to.
struct ChatSendCall : ChatSendArgs {
    Channel on_event;
    void fields(auto& f) { ChatSendArgs::fields(f), f("onEvent", on_event); }
};

struct ChatCancelArgs {
    std::string id;
    void fields(auto& f) { f("id", id); }
};

// The page's answer to a "permission" event of turn `id`.
struct ChatPermissionArgs {
    std::string id;
    std::string request_id;
    bool allow = false;
    void fields(auto& f) { f("id", id), f("requestId", request_id), f("allow", allow); }
};

// How the turn's MCP server is set up.
struct McpSetup {
    std::filesystem::path config;  // the configuration file
    bool terminal = false;         // it offers the terminal tool (the turn has a snapshot)
    bool approvals = false;        // it serves the permission-prompt tool
};

// The program's arguments (after argv[0]). Values from the page sit in value slots
// ("--model=…") and the prompt after "--", so none of them can be read as an option. Only the
// read-only terminal tool is allowed ahead; every other tool that needs permission is asked
// about through the MCP server, and so is every read of a sensitive file (sensitive_files.hpp).
// In a folder the user has not trusted the program reads only the user's own settings and the
// MCP servers of the turn's own file (the app's and the user's own): a cloned repository's
// hooks, apiKeyHelper and .mcp.json servers stay unrun.
std::vector<std::string> chat_arguments(const ChatSendArgs& args,
                                        const std::optional<McpSetup>& mcp, bool trusted);

// What a turn whose prompt is one of the program's slash commands says when the program
// answers nothing; empty for any other prompt.
std::string no_answer_note(std::string_view prompt);

// Runs one turn; resolves with null when the program exits with 0 after reporting its result.
// Every other ending rejects with the text of the turn's last event, an "error": the failure
// the stream reported, or else one sent for the exit. `page_open` is asked while the turn
// runs; once it answers false (the page is gone) the program is stopped and what waits for
// permission is denied. `page` is the label of the window that started the turn.
Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendArgs& args, const ChatEventSink& send,
                              const std::function<bool()>& page_open = nullptr,
                              const std::string& page = {});
// The command: the turn's events go to its channel, and it ends when the channel's page goes.
Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendCall& call, const std::string& page);

// Stops the turn's program and answers at once (SIGTERM, then SIGKILL to its whole job after
// the state's grace period, carried out by the turn's own task), denying what waits for
// permission; an unknown id is not an error.
Result<Json> claude_chat_cancel(ClaudeState& state, const ChatCancelArgs& a);

// Answers a permission question of a running turn; rejects when none waits under the id.
Result<Json> claude_chat_permission(ClaudeState& state, const ChatPermissionArgs& a);
inline constexpr const char* kNoSuchQuestion = "This permission request is no longer waiting.";

// The ids of the running turns that the window `page` started.
Result<Json> claude_chat_list(ClaudeState& state, const std::string& page);

}  // namespace tavro::claude
