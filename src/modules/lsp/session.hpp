#pragma once
// Language-server sessions: a server program on pipes, in a job of its own, watched by four
// named threads (stdout frame reader, stderr tail, memory watchdog, exit waiter), and the
// managed state that holds the running ones by id.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/session_table.hpp"
#include "base/threads.hpp"
#include "modules/lsp/flow_gate.hpp"
#include "platform/process.hpp"

namespace tavro::lsp {

class LspState;
struct StartRequest;

inline constexpr const char* kLogTarget = "tavro_lib::modules::lsp";
inline constexpr const char* kSessionLogTarget = "tavro_lib::modules::lsp::session";

inline constexpr size_t kStdoutReadSize = 32768;
inline constexpr size_t kStderrReadSize = 4096;
inline constexpr size_t kStderrLineMax = 512;
inline constexpr size_t kStderrTailLines = 8;
inline constexpr uint64_t kDefaultMaxRssMb = 4096;
// How long the exit waiter lets the readers deliver what the server wrote before it ended.
inline constexpr std::chrono::milliseconds kReaderGrace{500};

// The memory watchdog's clock; tests shorten it.
struct WatchdogTiming {
    std::chrono::milliseconds grace{120000};    // no sample before this
    std::chrono::milliseconds interval{30000};  // between samples
};

// A stop request that a thread blocked in poll() sees at once.
class StopSignal {
  public:
    StopSignal();
    void raise();
    bool raised() const { return raised_.load(); }
    int fd() const { return fd_.get(); }

  private:
    platform::UniqueFd fd_;
    std::atomic<bool> raised_{false};
};

class LspSession {
  public:
    LspSession(uint32_t id, platform::Child child, uint64_t credit_window);
    // The last holder's release ends the server and every process it started.
    ~LspSession();
    LspSession(const LspSession&) = delete;
    LspSession& operator=(const LspSession&) = delete;

    uint32_t id() const { return id_; }
    pid_t pid() const { return pid_; }
    bool exited() const { return exited_.load(); }

    // Writes one frame of `message` to the server's input; the whole frame or an error.
    Status send(std::string_view message);
    // Credit back from the page for onMessage bytes it has taken in.
    void credit(uint64_t bytes) { out_credit_.ack(bytes); }
    FlowGate& out_credit() { return out_credit_; }

    std::string stderr_tail() const;

  private:
    friend void kill_lsp_session(LspSession& session);
    friend struct SessionThreads;
    friend Result<std::shared_ptr<LspSession>> start_session(LspState&, StartRequest);

    const uint32_t id_;
    pid_t pid_;

    std::mutex child_mu_;
    platform::Child child_;
    std::atomic<bool> exited_{false};
    std::atomic<bool> killed_{false};

    std::mutex stdin_mu_;
    platform::UniqueFd stdin_;

    StopSignal stop_;
    FlowGate out_credit_;

    mutable std::mutex tail_mu_;
    std::deque<std::string> tail_;
    std::mutex reason_mu_;
    std::optional<std::string> kill_reason_;

    // Readers that have ended (stdout, stderr), and the exit for the watchdog.
    std::mutex done_mu_;
    std::condition_variable done_cv_;
    int readers_done_ = 0;
};

// Closes the server's input and ends its job (exit code 1 for the page). Never fails; a
// server that has already ended is not an error. A write blocked on a server that does not
// read cannot hold the kill up: the process goes first, which breaks the write.
void kill_lsp_session(LspSession& session);

class LspState : public SessionTable<LspSession> {
  public:
    LspState() = default;
    // Kills every session and waits for their threads.
    ~LspState();

    // Starts a named, detached thread that the state waits for before it goes.
    Status start_thread(std::string name, std::function<void()> body);
    void wait_threads();

    WatchdogTiming watchdog;

  private:
    ThreadTracker threads_;
};

// remove_lsp_session: the id's session taken out of the map, if any.
std::shared_ptr<LspSession> remove_lsp_session(LspState& state, uint32_t id);
// Takes every session out and kills it; the app's exit path calls it. No new session
// is registered afterwards.
void shutdown_all_sessions(LspState& state);

struct StartRequest {
    uint32_t id = 0;
    std::filesystem::path program;  // resolved
    std::vector<std::string> args;
    std::filesystem::path root;  // canonical, authorized
    std::map<std::string, std::string> env;
    uint64_t max_rss_mb = kDefaultMaxRssMb;
    uint64_t credit_window = FlowGate::kUnpaced;
    Channel on_message;
    Channel on_exit;
};

// Starts the server and its threads and registers the session. Errors are the page's texts.
Result<std::shared_ptr<LspSession>> start_session(LspState& state, StartRequest request);

// The exit report sent on onExit.
Json exit_info(std::optional<int> code, const std::string& stderr_tail,
               const std::optional<std::string>& reason);

// Cuts a server's stderr into lines for the tail: a line keeps its first 512 bytes, empty
// lines are dropped, carriage returns stay, invalid UTF-8 becomes U+FFFD.
class StderrLines {
  public:
    // Appends every line that this block ends to `done`.
    void feed(std::string_view bytes, std::vector<std::string>& done);
    // Ends the unfinished line (the stream is over).
    void finish(std::vector<std::string>& done);

  private:
    void end_line(std::vector<std::string>& done);
    std::string line_;
};

}  // namespace tavro::lsp
