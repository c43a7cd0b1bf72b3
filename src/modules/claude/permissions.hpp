#pragma once
// Tool permissions of a chat turn. In -p mode the claude program refuses a tool that writes or
// runs unless someone allows it; it asks its permission-prompt tool, which Tavro's MCP server
// serves. The server passes each question to the app over a Unix socket in the turn's private
// folder (one connection per question, checked by a random token); the app hands it to the page
// as a "permission" event and answers the server when the page calls claude_chat_permission.
// Nothing is ever allowed without the user: a turn that is cancelled, whose page goes away or
// that ends denies whatever still waits.
//
// The socket's lines, one each way:
//   server → app: {"token", "toolName", "input", "toolUseId"}
//   app → server: {"allow": true} or {"allow": false, "message": <said to the model>}
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/json.hpp"
#include "modules/claude/chat_stream.hpp"
#include "modules/claude/pipe_reader.hpp"
#include "platform/process.hpp"

namespace tavro::claude {

// The name of the permission-prompt tool as the program addresses it.
inline constexpr const char* kPermissionToolName = "mcp__tavro-terminal__permission_prompt";

// What the model reads when the user said no, and when nobody could answer.
inline constexpr const char* kUserDenied = "The user denied this action.";
inline constexpr const char* kNobodyAnswered =
    "The chat turn was stopped before the user answered, so the action was not run.";

class PermissionGate {
  public:
    // Listens on a new socket at `path` (inside the turn's private folder); null when that
    // fails (the path is too long, the folder is gone, no random token).
    static std::unique_ptr<PermissionGate> listen(const std::filesystem::path& path);
    ~PermissionGate();  // stops
    PermissionGate(const PermissionGate&) = delete;
    PermissionGate& operator=(const PermissionGate&) = delete;

    const std::filesystem::path& socket() const { return path_; }
    const std::string& token() const { return token_; }

    // Starts taking questions on a thread of its own; each becomes a "permission" event on
    // `send`. A question whose event the page did not take is denied at once.
    void start(ChatEventSink send);

    // Tells the gate that the page has had the "toolUse" event of this call: a question about
    // it waits (a moment at most) until then, so that the page knows the call it is asked
    // about.
    void tool_use_seen(const std::string& tool_use_id);

    // Answers the waiting question `request_id`; false when none waits under it.
    bool answer(const std::string& request_id, bool allow);

    // Denies what waits and every question that comes later, with `message` for the model.
    void close(std::string_view message = kNobodyAnswered);

    // Closes and ends the thread: `send` is not called any more once this returns.
    void stop();

  private:
    PermissionGate(std::filesystem::path path, platform::UniqueFd listener, std::string token)
        : path_(std::move(path)), listener_(std::move(listener)), token_(std::move(token)) {}
    void serve(const ChatEventSink& send);
    void take(platform::UniqueFd conn, const ChatEventSink& send);
    void wait_for_tool_use(const std::string& tool_use_id);

    std::filesystem::path path_;
    platform::UniqueFd listener_;
    const std::string token_;
    StopSignal stop_;
    std::thread thread_;

    std::mutex mu_;
    std::condition_variable seen_cv_;
    std::set<std::string> seen_;                         // tool calls the page has heard of
    std::map<std::string, platform::UniqueFd> waiting_;  // request id → the server's connection
    uint64_t next_id_ = 1;
    bool closed_ = false;
    std::string closed_message_;
};

// The answer line the app writes to the server.
std::string permission_answer(bool allow, std::string_view message = kUserDenied);

}  // namespace tavro::claude
