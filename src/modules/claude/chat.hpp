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

// The program's arguments (after argv[0]). Values from the page sit in value slots
// ("--model=…") and the prompt after "--", so none of them can be read as an option.
std::vector<std::string> chat_arguments(const ChatSendArgs& args,
                                        const std::optional<std::filesystem::path>& mcp_config);

// Runs one turn; resolves with null when the program exits with 0 after reporting its result.
// Every other ending rejects with the text of the turn's last event, an "error": the failure
// the stream reported, or else one sent for the exit. `page_open` is asked while the turn
// runs; once it answers false (the page is gone) the program is stopped.
Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendArgs& args, const ChatEventSink& send,
                              const std::function<bool()>& page_open = nullptr);
// The command: the turn's events go to its channel, and it ends when the channel's page goes.
Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendCall& call);

// Stops the turn's program and answers at once (SIGTERM, then SIGKILL to its whole job after
// the state's grace period, carried out by the turn's own task); an unknown id is not an error.
Result<Json> claude_chat_cancel(ClaudeState& state, const ChatCancelArgs& a);

}  // namespace tavro::claude
