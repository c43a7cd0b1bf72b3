#include "modules/claude/chat.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.hpp"
#include "modules/claude/auth_error.hpp"
#include "modules/claude/locate.hpp"
#include "modules/claude/permissions.hpp"
#include "modules/claude/pipe_reader.hpp"
#include "modules/claude/sensitive_files.hpp"
#include "modules/claude/turn_files.hpp"
#include "platform/folders.hpp"

namespace tavro::claude {
namespace fs = std::filesystem;

namespace {

constexpr size_t kStderrKeep =
    1 << 20;  // enough for any failure text; the rest is read and dropped
constexpr auto kDrainAfterExit =
    std::chrono::seconds(2);  // a descendant may hold the pipes a little longer

// Counts the turn's reading threads down; the turn waits for them with a time limit.
class Latch {
  public:
    explicit Latch(int n) : left_(n) {}
    void done() {
        std::lock_guard lock(mu_);
        --left_;
        cv_.notify_all();
    }
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return left_ == 0; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int left_;
};

}  // namespace

std::vector<std::string> chat_arguments(const ChatSendArgs& args,
                                        const std::optional<McpSetup>& mcp, bool trusted) {
    std::vector<std::string> out = {"-p", "--output-format", "stream-json", "--verbose",
                                    "--include-partial-messages"};
    if (!trusted) {
        out.push_back("--setting-sources=user");
        out.push_back("--strict-mcp-config");
    }
    out.push_back("--settings=" + sensitive_read_settings());
    if (args.resume) out.push_back("--resume=" + *args.resume);
    if (args.append_system && !args.append_system->empty()) {
        out.push_back("--append-system-prompt=" + *args.append_system);
    }
    if (mcp) {
        out.push_back("--mcp-config");
        out.push_back(mcp->config.string());
        if (mcp->approvals)
            out.push_back(std::string("--permission-prompt-tool=") + kPermissionToolName);
        if (mcp->terminal) {
            out.push_back("--allowedTools");
            out.push_back(kTerminalToolName);
        }
    }
    if (args.model && !args.model->empty()) out.push_back("--model=" + *args.model);
    out.push_back("--");
    out.push_back(args.prompt);
    return out;
}

std::string no_answer_note(std::string_view prompt) {
    const std::string_view trimmed = text::trim_unicode(prompt);
    if (!trimmed.starts_with('/') || trimmed.size() < 2) return {};
    const size_t end = trimmed.find_first_of(" \t\r\n");
    const std::string_view command = trimmed.substr(0, end);
    return "Claude Code has no answer for " + std::string(command) +
           " in chat; run it in a terminal.";
}

Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendArgs& args, const ChatEventSink& page_sink,
                              const std::function<bool()>& page_open, const std::string& page) {
    // The reader and the permission questions both speak on the turn's channel.
    std::mutex send_mu;
    std::shared_ptr<PermissionGate> gate;
    const ChatEventSink send = [&](const Json& event) {
        std::lock_guard lock(send_mu);
        const bool ok = page_sink(event);
        if (gate && event["kind"] == "toolUse") gate->tool_use_seen(event["id"].get<std::string>());
        return ok;
    };
    const auto fail_turn = [&](const std::string& message) -> Result<Json> {
        (void)send(error_event(message));
        return fail(message);
    };

    // The folder the turn runs in decides what it may load; an unusable one fails the turn once
    // the program is found.
    std::optional<Result<std::optional<fs::path>>> cwd;
    std::filesystem::path folder;
    if (args.cwd && !args.cwd->empty()) {
        cwd = registry.authorize_cwd(args.cwd, workspace::WorkspaceEnv{});
        if (*cwd && **cwd) folder = ***cwd;
    }
    if (folder.empty()) {
        std::error_code ec;
        folder = fs::canonical(fs::current_path(ec), ec);
    }
    const bool trusted = state.trust && !folder.empty() && state.trust->trusted(folder);

    // Without its folder the turn runs without the MCP server: no terminal tool, and every tool
    // that needs permission is refused by the program itself.
    std::optional<McpSetup> mcp;
    const fs::path root =
        state.turn_files_root.empty() ? platform::temp_dir() : state.turn_files_root;
    std::unique_ptr<TurnFiles> files = make_turn_folder(root);
    if (files) {
        gate = PermissionGate::listen(files->dir() / kPermissionSocketName);
        std::optional<PermissionEndpoint> endpoint;
        if (gate) endpoint = PermissionEndpoint{gate->socket(), gate->token()};
        std::optional<std::string_view> snapshot;
        if (args.terminal_snapshot) snapshot = args.terminal_snapshot->text;
        // An untrusted folder's turn reads no MCP configuration but this file: the user's own
        // servers come along in it.
        Json user_servers = Json::object();
        if (!trusted) {
            if (const auto config = user_config_file()) user_servers = user_mcp_servers(*config);
        }
        if (write_turn_files(*files, snapshot, endpoint, user_servers)) {
            mcp = McpSetup{files->config(), snapshot.has_value(), gate != nullptr};
        } else {
            gate.reset();
            files.reset();
        }
    }

    const auto program = find_claude();
    if (!program) return fail_turn(std::string(kNotInstalled));

    platform::SpawnOptions options;
    options.program = *program;
    options.args.push_back(program->string());
    if (cwd) {
        if (!*cwd) return fail_turn("Could not start Claude Code: " + cwd->error());
        if (**cwd) options.cwd = ***cwd;
    }
    for (auto& a : chat_arguments(args, mcp, trusted)) options.args.push_back(std::move(a));
    options.in = platform::Stdio::Null;
    options.out = platform::Stdio::Pipe;
    options.err = platform::Stdio::Pipe;
    apply_env_overlay(options);
    // The program otherwise offers MCP tools only behind its tool search, and the model never
    // reads what the terminal tool is for.
    options.env.emplace_back("ENABLE_TOOL_SEARCH", "false");
    // A key the environment hands the program outranks its sign-in: a refusal is that key's.
    const std::optional<std::string> env_key = env_credential(options);

    // A cancel that comes while the program starts must still reach it.
    {
        std::lock_guard lock(state.turns_mu);
        state.starting[args.id] = StartingTurn{page, false};
    }
    auto spawned = platform::spawn(std::move(options));
    if (!spawned) {
        {
            std::lock_guard lock(state.turns_mu);
            state.starting.erase(args.id);
        }
        return fail_turn("Could not start Claude Code: " + spawned.error());
    }
    platform::UniqueFd out = std::move(spawned->stdout_pipe());
    platform::UniqueFd err = std::move(spawned->stderr_pipe());
    auto child = std::make_shared<SharedChild>(std::move(*spawned), state.stop_grace);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(state.turns_mu);
        cancelled->store(state.starting[args.id].cancelled);
        state.starting.erase(args.id);
        if (!*cancelled) state.turns[args.id] = RunningTurn{child, gate, page, cancelled};
    }
    const bool cancelled_early = *cancelled;
    if (cancelled_early) {
        if (gate) gate->close();
        child->stop();
    }
    if (gate) gate->start(send);

    StopSignal stop;
    Latch readers(2);
    StreamReport report;
    std::string err_text;
    std::thread reader([&] {
        report = parse_chat_stream(out.get(), &stop, send, no_answer_note(args.prompt), env_key);
        // Its retries are of no use now: the turn has been reported as not signed in.
        if (report.gave_up) child->stop();
        out.reset();
        readers.done();
    });
    std::thread drain([&] {
        read_blocks(err.get(), &stop, [&](std::string_view block) {
            if (err_text.size() < kStderrKeep) {
                err_text.append(block.substr(0, kStderrKeep - err_text.size()));
            }
            return true;
        });
        readers.done();
    });

    // A page that went away reads nothing more, and answers nothing: its turn ends.
    std::function<bool()> wanted;
    if (page_open) {
        wanted = [&] {
            if (page_open()) return true;
            if (gate) gate->close();
            return false;
        };
    }
    const auto status = child->wait(wanted);
    // Nothing is asked once the program is gone; the gate's thread ends here, while what it
    // sends through still exists.
    if (gate) gate->stop();
    // The program's pipes end with it unless something it started still holds them: end
    // that, and stop waiting if even that does not help.
    if (!readers.wait_for(kDrainAfterExit)) {
        child->sweep();
        if (!readers.wait_for(kDrainAfterExit)) stop.fire();
    }
    reader.join();
    drain.join();
    {
        // A later turn under the same id may have taken the slot: leave that one alone.
        std::lock_guard lock(state.turns_mu);
        auto it = state.turns.find(args.id);
        if (it != state.turns.end() && it->second.child == child) state.turns.erase(it);
    }
    gate.reset();
    files.reset();

    if (!status) return fail(status.error());
    // A cancelled turn rejects even when its program took the stop as the end of its turn and
    // exited 0: what the user stopped never reads as done.
    const bool ended_well = status->success() && !*cancelled;
    if (report.failure) {
        // The stream said why the turn failed and the page has it: that is the turn's one
        // ending, whatever the exit looks like.
        if (ended_well) return Json(nullptr);
        return fail(*report.failure);
    }
    if (ended_well) {
        if (report.finished) return Json(nullptr);
        // The page must never wait for a result that will not come.
        return fail_turn("Claude Code ended without an answer.");
    }
    std::string message = "Claude Code exited unexpectedly.";
    if (text::is_valid_utf8(err_text)) {
        const std::string_view trimmed = text::trim_unicode(err_text);
        if (!trimmed.empty()) message = std::string(trimmed);
    }
    if (auto auth = claude_auth_error(message, env_key)) message = *auth;
    return fail_turn(message);
}

Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendCall& call, const std::string& page) {
    return claude_chat_send(state, registry, call, channel_sink(call.on_event),
                            page_open(call.on_event), page);
}

Result<Json> claude_chat_cancel(ClaudeState& state, const ChatCancelArgs& a) {
    const auto& id = a.id;
    RunningTurn turn;
    {
        std::lock_guard lock(state.turns_mu);
        auto it = state.turns.find(id);
        if (it == state.turns.end()) {
            if (auto s = state.starting.find(id); s != state.starting.end()) {
                s->second.cancelled = true;
            }
            return Json(nullptr);
        }
        turn = std::move(it->second);
        state.turns.erase(it);
    }
    if (turn.cancelled) turn.cancelled->store(true);
    // Only asks: the turn's own task, waiting on the blocking pool, ends and reaps the program.
    if (turn.permissions) turn.permissions->close();
    turn.child->stop();
    return Json(nullptr);
}

Result<Json> claude_chat_permission(ClaudeState& state, const ChatPermissionArgs& a) {
    std::shared_ptr<PermissionGate> gate;
    {
        std::lock_guard lock(state.turns_mu);
        auto it = state.turns.find(a.id);
        if (it != state.turns.end()) gate = it->second.permissions;
    }
    if (!gate || !gate->answer(a.request_id, a.allow)) return fail(kNoSuchQuestion);
    return Json(nullptr);
}

Result<Json> claude_chat_list(ClaudeState& state, const std::string& page) {
    std::set<std::string> ids;
    {
        std::lock_guard lock(state.turns_mu);
        for (const auto& [id, turn] : state.turns) {
            if (turn.page == page) ids.insert(id);
        }
        for (const auto& [id, turn] : state.starting) {
            if (turn.page == page && !turn.cancelled) ids.insert(id);
        }
    }
    Json out = Json::array();
    for (const auto& id : ids) out.push_back(id);
    return out;
}

}  // namespace tavro::claude
