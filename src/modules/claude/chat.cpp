#include "modules/claude/chat.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.hpp"
#include "modules/claude/auth_error.hpp"
#include "modules/claude/locate.hpp"
#include "modules/claude/pipe_reader.hpp"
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
                                        const std::optional<fs::path>& mcp_config) {
    std::vector<std::string> out = {"-p", "--output-format", "stream-json", "--verbose",
                                    "--include-partial-messages"};
    if (args.resume) out.push_back("--resume=" + *args.resume);
    if (args.append_system && !args.append_system->empty()) {
        out.push_back("--append-system-prompt=" + *args.append_system);
    }
    if (mcp_config) {
        out.push_back("--mcp-config");
        out.push_back(mcp_config->string());
        out.push_back("--allowedTools");
        out.push_back(kTerminalToolName);
    }
    if (args.model && !args.model->empty()) out.push_back("--model=" + *args.model);
    out.push_back("--");
    out.push_back(args.prompt);
    return out;
}

Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendArgs& args, const ChatEventSink& send,
                              const std::function<bool()>& page_open) {
    const auto fail_turn = [&](const std::string& message) -> Result<Json> {
        (void)send(error_event(message));
        return fail(message);
    };

    // Without the files the turn simply runs without the terminal tool.
    std::unique_ptr<TurnFiles> files;
    if (args.terminal_snapshot) {
        const fs::path root =
            state.turn_files_root.empty() ? platform::temp_dir() : state.turn_files_root;
        files = prepare_turn_files(root, args.terminal_snapshot->text);
    }

    const auto program = find_claude();
    if (!program) return fail_turn(std::string(kNotInstalled));

    platform::SpawnOptions options;
    options.program = *program;
    options.args.push_back(program->string());
    for (auto& a : chat_arguments(args, files ? std::optional(files->config()) : std::nullopt)) {
        options.args.push_back(std::move(a));
    }
    if (args.cwd && !args.cwd->empty()) {
        auto cwd = registry.authorize_cwd(args.cwd, workspace::WorkspaceEnv{});
        if (!cwd) return fail_turn("Could not start Claude Code: " + cwd.error());
        options.cwd = **cwd;
    }
    options.in = platform::Stdio::Null;
    options.out = platform::Stdio::Pipe;
    options.err = platform::Stdio::Pipe;
    apply_env_overlay(options);

    // A cancel that comes while the program starts must still reach it.
    {
        std::lock_guard lock(state.turns_mu);
        state.starting[args.id] = false;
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
    bool cancelled_early = false;
    {
        std::lock_guard lock(state.turns_mu);
        cancelled_early = state.starting[args.id];
        state.starting.erase(args.id);
        if (!cancelled_early) state.turns[args.id] = child;
    }
    if (cancelled_early) child->stop();

    StopSignal stop;
    Latch readers(2);
    StreamReport report;
    std::string err_text;
    std::thread reader([&] {
        report = parse_chat_stream(out.get(), &stop, send);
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

    // A page that went away reads nothing more: its turn ends.
    const auto status = child->wait(page_open);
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
        if (it != state.turns.end() && it->second == child) state.turns.erase(it);
    }
    files.reset();

    if (!status) return fail(status.error());
    if (report.failure) {
        // The stream said why the turn failed and the page has it: that is the turn's one
        // ending, whatever the exit looks like.
        if (status->success()) return Json(nullptr);
        return fail(*report.failure);
    }
    if (status->success()) {
        if (report.finished) return Json(nullptr);
        // The page must never wait for a result that will not come.
        return fail_turn("Claude Code ended without an answer.");
    }
    std::string message = "Claude Code exited unexpectedly.";
    if (text::is_valid_utf8(err_text)) {
        const std::string_view trimmed = text::trim_unicode(err_text);
        if (!trimmed.empty()) message = std::string(trimmed);
    }
    if (auto auth = claude_auth_error(message)) message = *auth;
    return fail_turn(message);
}

Result<Json> claude_chat_send(ClaudeState& state, workspace::WorkspaceRegistry& registry,
                              const ChatSendCall& call) {
    return claude_chat_send(state, registry, call, channel_sink(call.on_event),
                            page_open(call.on_event));
}

Result<Json> claude_chat_cancel(ClaudeState& state, const ChatCancelArgs& a) {
    const auto& id = a.id;
    std::shared_ptr<SharedChild> child;
    {
        std::lock_guard lock(state.turns_mu);
        auto it = state.turns.find(id);
        if (it == state.turns.end()) {
            if (auto s = state.starting.find(id); s != state.starting.end()) s->second = true;
            return Json(nullptr);
        }
        child = std::move(it->second);
        state.turns.erase(it);
    }
    // Only asks: the turn's own task, waiting on the blocking pool, ends and reaps the program.
    child->stop();
    return Json(nullptr);
}

}  // namespace tavro::claude
