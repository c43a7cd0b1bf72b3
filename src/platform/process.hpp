#pragma once
// The one child-process layer. Every module starts children through it:
// argv only, close-on-exec everywhere, the child in its own session and process group,
// and a "job" that ends the child and every process it started (group, session and
// marked descendants) when the Child handle is killed or destroyed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tavro::platform {

// An owned file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

enum class Stdio {
    Null,     // /dev/null
    Pipe,     // a pipe whose other end the Child handle holds
    Inherit,  // the app's own descriptor
};

struct SpawnOptions {
    // Executed as given (no PATH search): resolve names with find_program first.
    std::filesystem::path program;
    // argv; argv[0] defaults to `program` when empty.
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    // Changes to the inherited environment: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool clear_env = false;
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Pipe;
    Stdio err = Stdio::Pipe;
    // When set: the slave side of a pseudo-terminal, used for all three standard streams
    // and made the child's controlling terminal (the Stdio fields are then ignored).
    int terminal_fd = -1;
    // Job semantics: destroying the handle ends every process of the job even after the child
    // itself has exited (terminals, language servers), and `run` ends the job as soon as the
    // child exits (its group and session included). Without it, a handle destroyed after a
    // normal exit leaves daemons the child started alone (git's credential cache, for one).
    bool kill_on_close = false;
};

struct ExitStatus {
    int code = 0;    // exit code when signal == 0
    int signal = 0;  // the terminating signal, 0 for a normal exit
    // The shell's convention: 128 + signal for a killed child.
    int shell_code() const { return signal ? 128 + signal : code; }
    bool success() const { return signal == 0 && code == 0; }
};

class Child {
  public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Ends the whole job when the child still runs (or always, with kill_on_close), then reaps.
    ~Child();

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_.get(); }
    bool valid() const { return pid_ > 0; }

    UniqueFd& stdin_pipe() { return in_; }
    UniqueFd& stdout_pipe() { return out_; }
    UniqueFd& stderr_pipe() { return err_; }

    // Non-blocking: the status once the child has exited (reaped at that moment).
    std::optional<ExitStatus> try_wait();
    // Blocks until the child exits.
    Result<ExitStatus> wait();
    // Blocks at most `timeout`; nothing when the child still runs.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    // SIGKILL to every process of the job: the child, its process group and session while
    // the child is not reaped, and every process that carries the job's mark. Idempotent.
    void kill();
    // SIGTERM to the child's process group (a polite stop before kill()).
    void terminate();

    std::optional<ExitStatus> exit_status() const { return status_; }
    const std::string& job_mark() const { return mark_; }

  private:
    friend Result<Child> spawn(SpawnOptions options);
    friend void kill_children(const std::vector<Child*>& children);
    void release_job();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd in_, out_, err_;
    std::optional<ExitStatus> status_;
    std::string mark_;
    bool kill_on_close_ = false;
};

// Sets a variable for this process and the helper processes its libraries start themselves
// (the web view's), which children started by spawn() do not inherit unless their options set
// it. Not thread-safe: call before other threads start children.
void set_private_environment(const std::string& name, const std::string& value);
// The variables set that way, for launchers outside spawn() to leave out too.
std::vector<std::string> private_environment_names();

// Starts a child. Fails with the system error's text ("No such file or directory
// (os error 2)") when the program cannot be executed or the cwd cannot be entered.
Result<Child> spawn(SpawnOptions options);

struct RunOptions {
    std::string input;  // written to stdin (options.in must be Pipe for it to be used)
    std::optional<std::chrono::milliseconds> timeout;
    size_t cap = static_cast<size_t>(-1);  // bytes kept per stream; the rest is read and dropped
    // After the child exits, how long to keep reading pipes that a descendant still holds.
    std::chrono::milliseconds drain = std::chrono::milliseconds(500);
    // Sees every block of standard output as it is read, the bytes beyond the cap included.
    std::function<void(std::string_view)> on_out;
    // Asked a few times a second while the child runs: on false the whole job is killed and the
    // run ends marked `cancelled` (a caller that went away).
    std::function<bool()> wanted;
};

struct RunOutput {
    ExitStatus status;
    std::string out, err;
    bool out_truncated = false, err_truncated = false;
    bool timed_out = false;  // the job was killed at the time limit
    bool cancelled = false;  // the job was killed because `wanted` turned false
};

// Spawns, feeds stdin, collects both streams and waits; on time-out kills the whole job.
// Never blocks beyond timeout + drain (+ a short bounded reap after a kill).
Result<RunOutput> run(SpawnOptions options, RunOptions run_options = {});

// The app never dies of a write to a closed pipe (children get the default back).
void ignore_sigpipe();

// Ends every job that is still alive (the exit path calls it).
void kill_all_children();

// kill() of each child, with one look through the processes for all their jobs (ending a
// hundred terminals costs about what ending one does).
void kill_children(const std::vector<Child*>& children);

// Raises the soft limit on open descriptors to the hard limit, remembering the soft limit the
// app was started with: every child starts with that one again (programs that use select() or
// size tables by the limit expect the usual value).
void raise_descriptor_limit();
// Puts the app's own soft limit back as it started (before it replaces itself with exec).
void restore_descriptor_limit();

// Resolves a program name through PATH (or relative to the current directory when the name
// holds a '/'); the result is an executable regular file. Nothing when not found.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Writes the whole buffer to a pipe; blocks until done. "failed to write whole buffer" when a
// write reports 0 bytes; the system error otherwise.
Status pipe_write_all(int fd, std::string_view bytes);

// A process's place among the others, as /proc/<pid>/stat gives it.
struct ProcStat {
    char state = 0;
    pid_t ppid = 0, pgrp = 0, session = 0;
    // Where its environment area starts: 0 while the process is inside execve (from the switch
    // to its new address space until its stack tables are written), or when its memory cannot
    // be looked at.
    uint64_t env_start = 0;
    // Where it ends; above env_start when the process has an environment to read.
    uint64_t env_end = 0;
    // Where its code ends: 0 while the process is inside execve (set only after the stack tables,
    // so also while the exec writes its environment table, when both ends above are equal).
    uint64_t end_code = 0;
};
// Nothing when the process is gone or its line does not parse.
std::optional<ProcStat> read_proc_stat(pid_t pid);

// True when some process names `pid` as its parent.
bool has_child_process(pid_t pid);

// The environment variable that marks every process of a job.
inline constexpr const char* kJobMarkVariable = "TAVRO_JOB";

}  // namespace tavro::platform
