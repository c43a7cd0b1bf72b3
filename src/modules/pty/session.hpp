#pragma once
// One terminal session: a shell on the slave side of a pseudo-terminal, its job, and the
// reader, flusher and waiter threads that move its output to the page.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/result.hpp"
#include "modules/pty/reader.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "platform/process.hpp"

namespace tavro::pty {

class PtyState;
struct OutputQueue;

// What pty_open reads, in its reading order.
struct OpenArgs {
    uint16_t cols = 80;
    uint16_t rows = 24;
    std::optional<Path> cwd;
    workspace::WorkspaceEnv workspace;
    std::optional<bool> blocks;
    std::optional<Path> shell;
    // Take the shell the app started ahead for the first terminal, when it was started with what
    // this open asks for.
    std::optional<bool> prestarted;
    // Lines of scrollback the page's emulator keeps; output it could never show is left out.
    std::optional<uint32_t> scrollback;
    Channel on_data;
    Channel on_exit;
    void fields(auto& f) {
        f("cols", cols), f("rows", rows), f("cwd", cwd), f("workspace", workspace),
            f("blocks", blocks), f("shell", shell), f("prestarted", prestarted),
            f("scrollback", scrollback), f("onData", on_data), f("onExit", on_exit);
    }
};

class PtySession {
  public:
    // Opens a pseudo-terminal of the size `args` asks for, starts `command` on it (its
    // terminal_fd and kill_on_close are set here; where the user's service manager offers
    // scopes, the shell starts in a scope of its own) and starts the session's threads; the output
    // channels are taken from `args`. Agent signals are broadcast on `events` (none in some
    // tests). A `held` session keeps its output until `attach` gives it channels. The caller
    // holds the lifecycle lock of `state`.
    static Result<std::shared_ptr<PtySession>> open(PtyState& state, uint32_t id, OpenArgs& args,
                                                    platform::SpawnOptions command,
                                                    EventBus* events, bool held = false);

    // The release: ends every process of the session, stops the reader, closes the terminal.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    uint32_t id() const { return id_; }
    pid_t pid() const { return pid_; }
    bool exited() const { return exited_.load(); }

    // Queues bytes for the shell's input; the reader thread writes them without blocking
    // anyone. Fails once the terminal is gone or when too much input is already waiting.
    Status write(std::string_view bytes);
    // The terminal's size, and the page's scrollback when it says (see OpenArgs::scrollback).
    Status resize(uint16_t cols, uint16_t rows, std::optional<uint32_t> scrollback = std::nullopt);
    // A held session's output goes to these channels from now on, what it held first; false when
    // the shell has already ended.
    bool attach(Channel on_data, Channel on_exit);
    // Credit from the page: it has taken in `bytes` of the output sent on onData.
    void ack(uint64_t bytes);
    // Ends the shell and every process it started (background jobs and daemons included; with
    // a scope, what left the session without the job mark ends at the release).
    void kill();
    // kill() of every session, with one look through the processes for all of them.
    static void kill_all(const std::vector<std::shared_ptr<PtySession>>& sessions);
    // True while a job runs in the foreground or the shell has any child process.
    bool has_foreground_process() const;

  private:
    PtySession(uint32_t id, EventBus* events);

    friend void run_waiter(PtyState& state, std::shared_ptr<PtySession> session);

    Result<platform::ExitStatus> wait_child();
    // Asks the reader to read what the terminal holds; waits at most `limit` for it.
    void drain_reader(std::chrono::milliseconds limit);

    const uint32_t id_;
    pid_t pid_ = 0;
    EventBus* events_;
    std::chrono::steady_clock::time_point started_at_;

    platform::UniqueFd master_;
    mutable std::mutex master_mu_;

    std::mutex child_mu_;
    platform::Child child_;
    std::atomic<bool> exited_{false};
    // The scope the shell runs in; empty without one.
    std::string scope_;

    std::shared_ptr<OutputQueue> output_;
    // Reads the master and writes the shell's input; its thread is counted by the state's
    // thread tracker. Stopped before the master closes.
    std::unique_ptr<PtyReader> reader_;
};

}  // namespace tavro::pty
