#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"

extern char** environ;

namespace tavro::platform {
namespace {

int sys_pidfd_open(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
int sys_pidfd_send_signal(int pidfd, int sig) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Live jobs, so the exit path can end them all.
struct LiveJobs {
    std::mutex mu;
    std::set<Child*> children;
};
LiveJobs& live_jobs() {
    static LiveJobs* j = new LiveJobs;  // never destroyed: children may outlive statics
    return *j;
}

std::string make_job_mark() {
    static std::atomic<uint64_t> seq{0};
    static const uint64_t salt = [] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd();
    }();
    return fmt::format("{}.{}.{:016x}", getpid(), seq.fetch_add(1) + 1, salt);
}

// Moves a descriptor at or above 3 so that dup2 onto 0..2 never meets itself.
int lift_fd(int fd) {
    if (fd < 0 || fd > 2) return fd;
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

struct Pipe {
    UniqueFd read, write;
};
Result<Pipe> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
    Pipe p{UniqueFd(lift_fd(fds[0])), UniqueFd(lift_fd(fds[1]))};
    if (fds[0] <= 2) close(fds[0]);
    if (fds[1] <= 2) close(fds[1]);
    return p;
}

ExitStatus from_siginfo(const siginfo_t& info) {
    ExitStatus s;
    if (info.si_code == CLD_EXITED) {
        s.code = info.si_status;
    } else {
        s.signal = info.si_status;
    }
    return s;
}

// A /proc file (which reports size 0), at most `limit` bytes.
bool read_proc_file(const std::string& path, std::string& out, size_t limit) {
    auto read = read_file(path, limit);
    if (!read) return false;
    out = std::move(read.bytes);
    return true;
}

enum class Mark { absent, present, unknown };

// True while the process is inside execve. The argument area is placed before the
// environment's, so the argument ends do not tell; the environment's start does not either while
// the exec writes the environment table (both ends stand at its start then, as for an empty
// environment). The code's end is set after the tables.
bool inside_execve(const ProcStat& s) {
    return s.env_start == 0 || s.end_code == 0;
}

// What was read of a process's environment is its own only when no exec ran meanwhile: inside
// execve the new image's environment is not written yet, and a read that an exec overtook ends
// short or empty (the old memory is gone). Such a process is looked at again, not passed over.
// `before` was read just before.
template <class Find>
Mark environ_mark(pid_t pid, const ProcStat& before, const Find& find) {
    std::string env;
    if (!read_proc_file(fmt::format("/proc/{}/environ", pid), env, 1 << 20)) return Mark::absent;
    if (find(env) == Mark::present) return Mark::present;
    if (pid == 2 || before.ppid == 2) return Mark::absent;
    const auto after = read_proc_stat(pid);
    if (!after || after->state == 'Z' || after->state == 'X') return Mark::absent;
    const bool exec_seen = inside_execve(before) || inside_execve(*after) ||
                           before.env_start != after->env_start ||
                           before.end_code != after->end_code;
    // Empty while the process says it has one: caught changing as well.
    const bool cut = env.empty() && after->env_end > after->env_start;
    return exec_seen || cut ? Mark::unknown : Mark::absent;
}

// One job to end: its leader, whether the leader is still unreaped, and its mark.
struct JobKill {
    pid_t leader;
    bool leader_unreaped;
    std::string mark;
};

// Whether the environment holds one of the marks' entries (sorted).
Mark find_any_mark(const std::string& env, const std::vector<std::string>& entries) {
    size_t pos = 0;
    while (pos < env.size()) {
        size_t end = env.find('\0', pos);
        if (end == std::string::npos) end = env.size();
        const std::string_view var = std::string_view(env).substr(pos, end - pos);
        if (std::binary_search(entries.begin(), entries.end(), var, std::less<>())) {
            return Mark::present;
        }
        pos = end + 1;
    }
    return Mark::absent;
}

// SIGKILL to every process of the jobs, found in one look through the processes a round, so
// that ending many jobs at once (every terminal of a page) costs no more rounds than one. While
// a leader is unreaped its pid cannot be reused, so its group and session ids name only its own
// processes; after reaping only the mark counts.
void kill_jobs(const std::vector<JobKill>& jobs) {
    if (jobs.empty()) return;
    std::vector<std::string> entries;
    std::vector<pid_t> leaders;  // unreaped ones
    for (const auto& job : jobs) {
        entries.push_back(fmt::format("{}={}", kJobMarkVariable, job.mark));
        if (job.leader_unreaped) {
            ::kill(-job.leader, SIGKILL);
            leaders.push_back(job.leader);
        }
    }
    std::sort(entries.begin(), entries.end());
    std::sort(leaders.begin(), leaders.end());
    const auto led = [&](const ProcStat& ids) {
        return std::binary_search(leaders.begin(), leaders.end(), ids.session) ||
               std::binary_search(leaders.begin(), leaders.end(), ids.pgrp);
    };
    const auto marked = [&](pid_t pid, const ProcStat& ids) {
        return environ_mark(pid, ids,
                            [&](const std::string& env) { return find_any_mark(env, entries); });
    };
    const pid_t self = getpid();
    // Rounds with kills look again at once (the killed may have forked meanwhile); rounds that
    // only met processes caught inside execve wait for them to settle. An exec can take long on
    // a loaded machine or a cold disk, so that wait is bounded by time, not by rounds.
    using Clock = std::chrono::steady_clock;
    const auto settle_deadline = Clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 64;) {
        int found = 0, unsettled = 0;
        DIR* d = opendir("/proc");
        if (!d) return;
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            long p = strtol(e->d_name, &end, 10);
            if (!end || *end || p <= 0 || p == self) continue;
            const auto pid = static_cast<pid_t>(p);
            const auto stat = read_proc_stat(pid);
            if (!stat) continue;
            if (!led(*stat)) {
                const Mark m = marked(pid, *stat);
                if (m == Mark::unknown) ++unsettled;
                if (m != Mark::present) continue;
            }
            // Pin the process, then check again, so a reused pid is never signalled.
            int pfd = sys_pidfd_open(pid);
            if (pfd < 0) continue;
            const auto again = read_proc_stat(pid);
            const Mark now = again && !led(*again) ? marked(pid, *again) : Mark::absent;
            const bool still = again && (led(*again) || now == Mark::present);
            // Marked a moment ago and inside execve now: looked at again once it has settled.
            if (now == Mark::unknown) ++unsettled;
            // A zombie is dead already (an unreaped leader stays one until its owner reaps it):
            // signalling it again must not call for another round.
            const bool dead = again && (again->state == 'Z' || again->state == 'X');
            if (still && sys_pidfd_send_signal(pfd, SIGKILL) == 0 && !dead) ++found;
            close(pfd);
        }
        closedir(d);
        if (found) {
            ++round;
            continue;
        }
        if (!unsettled || Clock::now() > settle_deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void kill_job(pid_t leader, bool leader_unreaped, const std::string& mark) {
    kill_jobs({{leader, leader_unreaped, mark}});
}

// The soft descriptor limit the app started with, once it raised its own; -1 before that.
std::atomic<int64_t> g_started_soft_limit{-1};

// The limit a child gets: the soft limit the app started with, under today's hard limit.
std::optional<rlimit> child_descriptor_limit() {
    const int64_t started = g_started_soft_limit.load();
    if (started < 0) return std::nullopt;
    rlimit now{};
    if (getrlimit(RLIMIT_NOFILE, &now) != 0) return std::nullopt;
    now.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(started), now.rlim_max);
    return now;
}

// Everything the child needs, prepared before vfork so the child only makes system calls.
struct ExecPlan {
    std::string program;
    std::vector<std::string> arg_store, env_store;
    std::vector<char*> argv, envp;
    std::string cwd;
    bool has_cwd = false;
    int fd_in = -1, fd_out = -1, fd_err = -1;
    int tty = -1;
    pid_t parent = 0;
    sigset_t restore_mask;
    bool set_nofile = false;
    rlimit nofile{};
};

[[noreturn]] void child_exec(const ExecPlan& plan, volatile int* error) {
    // A child starts as from a login: every signal at its default (the app's handlers must not
    // run, and what the app or its own starter ignores, SIGPIPE among them, must not carry over).
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and reserved ones
    }
    if (setsid() < 0) goto fail;
    if (plan.tty >= 0 && ioctl(plan.tty, TIOCSCTTY, 0) != 0) goto fail;
    if (plan.fd_in >= 0 && dup2(plan.fd_in, 0) < 0) goto fail;
    if (plan.fd_out >= 0 && dup2(plan.fd_out, 1) < 0) goto fail;
    if (plan.fd_err >= 0 && dup2(plan.fd_err, 2) < 0) goto fail;
    // The spawner thread lives as long as the app, so this fires only when the app dies.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) goto fail;
    if (getppid() != plan.parent) _exit(127);
    if (plan.has_cwd && chdir(plan.cwd.c_str()) != 0) goto fail;
    // Descriptors opened without close-on-exec by libraries must not reach the child.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // The app's raised descriptor limit is its own.
    if (plan.set_nofile) setrlimit(RLIMIT_NOFILE, &plan.nofile);
    // Nothing blocked, whatever the spawning thread blocks (a headless app waits for SIGINT
    // and SIGTERM with them blocked in every thread).
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
fail:
    *error = errno ? errno : EINVAL;
    _exit(127);
}

struct SpawnResult {
    pid_t pid = -1;
    int error = 0;
};

SpawnResult do_vfork(ExecPlan& plan) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &plan.restore_mask);
    plan.parent = getpid();
    volatile int error = 0;
    pid_t pid = vfork();
    if (pid == 0) child_exec(plan, &error);
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &plan.restore_mask, nullptr);
    if (pid < 0) return {-1, saved};
    return {pid, error};
}

// Children are forked from one thread that lives as long as the app: PR_SET_PDEATHSIG fires
// when the forking thread ends, not when the process does.
class Spawner {
  public:
    SpawnResult spawn(ExecPlan& plan) {
        std::unique_lock lock(mu_);
        if (!started_) {
            std::thread([this] { loop(); }).detach();
            started_ = true;
        }
        Job job{&plan, {}, false};
        queue_.push_back(&job);
        cv_.notify_all();
        done_cv_.wait(lock, [&] { return job.done; });
        return job.result;
    }

  private:
    struct Job {
        ExecPlan* plan;
        SpawnResult result;
        bool done;
    };
    void loop() {
        set_thread_name("tavro-spawner");
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return !queue_.empty(); });
            Job* job = queue_.front();
            queue_.erase(queue_.begin());
            lock.unlock();
            job->result = do_vfork(*job->plan);
            lock.lock();
            job->done = true;
            done_cv_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_, done_cv_;
    std::vector<Job*> queue_;
    bool started_ = false;
};

Spawner& spawner() {
    static Spawner* s = new Spawner;  // the thread is detached and lives to the end
    return *s;
}

}  // namespace

void ignore_sigpipe() {
    signal(SIGPIPE, SIG_IGN);
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Child::Child(Child&& o) noexcept {
    *this = std::move(o);
}

Child& Child::operator=(Child&& o) noexcept {
    if (this == &o) return *this;
    release_job();
    {
        std::lock_guard lock(live_jobs().mu);
        live_jobs().children.erase(&o);
        pid_ = std::exchange(o.pid_, -1);
        pidfd_ = std::move(o.pidfd_);
        in_ = std::move(o.in_);
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
        status_ = std::exchange(o.status_, std::nullopt);
        mark_ = std::move(o.mark_);
        kill_on_close_ = o.kill_on_close_;
        if (pid_ > 0) live_jobs().children.insert(this);
    }
    return *this;
}

Child::~Child() {
    release_job();
}

void Child::release_job() {
    if (pid_ <= 0) return;
    {
        std::lock_guard lock(live_jobs().mu);
        live_jobs().children.erase(this);
    }
    if (kill_on_close_ || !try_wait()) kill();
    if (!status_) (void)wait();
    in_.reset();
    out_.reset();
    err_.reset();
    pidfd_.reset();
    pid_ = -1;
}

std::optional<ExitStatus> Child::try_wait() {
    if (status_ || pid_ <= 0) return status_;
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0 &&
        info.si_pid != 0) {
        status_ = from_siginfo(info);
    }
    return status_;
}

Result<ExitStatus> Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return fail("no child process");
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) == 0) {
            status_ = from_siginfo(info);
            return *status_;
        }
        if (errno != EINTR) return fail(last_os_error_text());
    }
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
    if (auto s = try_wait()) return s;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{pidfd_.get(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return try_wait();
        if (r == 0) return std::nullopt;
        if (errno != EINTR) return std::nullopt;
    }
}

void Child::kill() {
    if (pid_ <= 0) return;
    if (!status_) sys_pidfd_send_signal(pidfd_.get(), SIGKILL);
    kill_job(pid_, !status_.has_value(), mark_);
}

void Child::terminate() {
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);
}

namespace {

std::mutex& private_env_mu() {
    static std::mutex mu;
    return mu;
}

std::vector<std::string>& private_env_names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_private_environment(const std::string& name, const std::string& value) {
    std::lock_guard lock(private_env_mu());
    ::setenv(name.c_str(), value.c_str(), 1);
    auto& names = private_env_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::vector<std::string> private_environment_names() {
    std::lock_guard lock(private_env_mu());
    return private_env_names();
}

Result<Child> spawn(SpawnOptions options) {
    static std::once_flag sigpipe_once;
    std::call_once(sigpipe_once, ignore_sigpipe);
    ExecPlan plan;
    plan.program = options.program.string();
    if (plan.program.empty()) return fail(os_error_text(ENOENT));

    plan.arg_store =
        options.args.empty() ? std::vector<std::string>{plan.program} : std::move(options.args);
    for (auto& a : plan.arg_store) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);

    // Environment: inherited (unless cleared), with the changes applied and the job mark set.
    const std::string mark = make_job_mark();
    options.env.emplace_back(kJobMarkVariable, mark);
    if (!options.clear_env) {
        for (char** e = environ; e && *e; ++e) plan.env_store.emplace_back(*e);
        for (const auto& name : private_environment_names()) {
            const std::string prefix = name + "=";
            std::erase_if(plan.env_store,
                          [&](const std::string& s) { return s.starts_with(prefix); });
        }
    }
    for (auto& [key, value] : options.env) {
        const std::string prefix = key + "=";
        std::erase_if(plan.env_store, [&](const std::string& s) { return s.starts_with(prefix); });
        if (value) plan.env_store.push_back(prefix + *value);
    }
    for (auto& e : plan.env_store) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);

    if (options.cwd) {
        plan.cwd = options.cwd->string();
        plan.has_cwd = true;
    }
    if (auto limit = child_descriptor_limit()) {
        plan.set_nofile = true;
        plan.nofile = *limit;
    }

    Child child;
    UniqueFd null_fd, child_in, child_out, child_err, tty;
    if (options.terminal_fd >= 0) {
        tty.reset(fcntl(options.terminal_fd, F_DUPFD_CLOEXEC, 3));
        if (!tty) return fail(last_os_error_text());
        plan.tty = plan.fd_in = plan.fd_out = plan.fd_err = tty.get();
    } else {
        auto setup = [&](Stdio mode, bool child_reads, UniqueFd& child_end, UniqueFd& our_end,
                         int& plan_fd) -> Status {
            switch (mode) {
                case Stdio::Inherit:
                    plan_fd = -1;
                    return {};
                case Stdio::Null:
                    if (!null_fd) {
                        null_fd.reset(open("/dev/null", O_RDWR | O_CLOEXEC));
                        if (null_fd.get() >= 0 && null_fd.get() <= 2) {
                            null_fd.reset(lift_fd(null_fd.get()));
                        }
                        if (!null_fd) return fail(last_os_error_text());
                    }
                    plan_fd = null_fd.get();
                    return {};
                case Stdio::Pipe: {
                    auto p = make_pipe();
                    if (!p) return p.take_error();
                    if (child_reads) {
                        child_end = std::move(p->read);
                        our_end = std::move(p->write);
                    } else {
                        child_end = std::move(p->write);
                        our_end = std::move(p->read);
                    }
                    plan_fd = child_end.get();
                    return {};
                }
            }
            return {};
        };
        if (auto s = setup(options.in, true, child_in, child.in_, plan.fd_in); !s)
            return s.take_error();
        if (auto s = setup(options.out, false, child_out, child.out_, plan.fd_out); !s)
            return s.take_error();
        if (auto s = setup(options.err, false, child_err, child.err_, plan.fd_err); !s)
            return s.take_error();
    }

    SpawnResult r = spawner().spawn(plan);
    if (r.pid < 0) return fail(os_error_text(r.error));
    if (r.error) {
        int status;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail(os_error_text(r.error));
    }
    // The child is unreaped, so its pid is still ours to pin.
    child.pidfd_.reset(sys_pidfd_open(r.pid));
    if (!child.pidfd_) {
        const int e = errno;
        ::kill(-r.pid, SIGKILL);
        int status;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail(os_error_text(e));
    }
    child.pid_ = r.pid;
    child.mark_ = mark;
    child.kill_on_close_ = options.kill_on_close;
    {
        std::lock_guard lock(live_jobs().mu);
        live_jobs().children.insert(&child);
    }
    return Result<Child>(std::move(child));
}

void kill_all_children() {
    std::vector<JobKill> jobs;
    {
        std::lock_guard lock(live_jobs().mu);
        for (Child* c : live_jobs().children) {
            if (c->pid() > 0) jobs.push_back({c->pid(), true, c->job_mark()});
        }
    }
    // The handles stay with their owners; the exit path only ends the processes.
    kill_jobs(jobs);
}

void kill_children(const std::vector<Child*>& children) {
    std::vector<JobKill> jobs;
    for (Child* c : children) {
        if (c->pid_ <= 0) continue;
        if (!c->status_) sys_pidfd_send_signal(c->pidfd_.get(), SIGKILL);
        jobs.push_back({c->pid_, !c->status_.has_value(), c->mark_});
    }
    kill_jobs(jobs);
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    int64_t expected = -1;
    const auto started = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
    g_started_soft_limit.compare_exchange_strong(expected, started);
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void restore_descriptor_limit() {
    if (auto limit = child_descriptor_limit()) (void)setrlimit(RLIMIT_NOFILE, &*limit);
}

Result<RunOutput> run(SpawnOptions options, RunOptions run_options) {
    if (run_options.input.empty() && options.in == Stdio::Pipe) options.in = Stdio::Null;
    const bool end_job_at_exit = options.kill_on_close;
    bool job_ended = false;
    auto spawned = spawn(std::move(options));
    if (!spawned) return spawned.take_error();
    Child& child = *spawned;

    RunOutput result;
    for (UniqueFd* fd : {&child.stdin_pipe(), &child.stdout_pipe(), &child.stderr_pipe()}) {
        if (*fd) fcntl(fd->get(), F_SETFL, fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }
    size_t input_done = 0;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> drain_deadline;
    // A page that went away sends no notice: it is asked after.
    constexpr auto kWantedEvery = std::chrono::milliseconds(200);
    auto next_wanted_check = start;

    auto read_into = [&](UniqueFd& fd, std::string& buf, bool& truncated,
                         const std::function<void(std::string_view)>& tap) {
        char tmp[65536];
        for (;;) {
            ssize_t n = read(fd.get(), tmp, sizeof tmp);
            if (n > 0) {
                if (tap) tap(std::string_view(tmp, static_cast<size_t>(n)));
                size_t keep = buf.size() < run_options.cap
                                  ? std::min(static_cast<size_t>(n), run_options.cap - buf.size())
                                  : 0;
                buf.append(tmp, keep);
                if (keep < static_cast<size_t>(n)) truncated = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            fd.reset();  // end of stream or a lasting error
            return;
        }
    };

    for (;;) {
        if (end_job_at_exit && !job_ended && !child.exit_status()) {
            siginfo_t info{};
            if (waitid(P_PIDFD, static_cast<id_t>(child.pidfd()), &info,
                       WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                // What the child left running in the background ends with it; unreaped, its
                // group and session still name only its own processes.
                child.kill();
                job_ended = true;
            }
        }
        const bool exited = child.try_wait().has_value();
        if (exited && !drain_deadline) {
            drain_deadline = std::chrono::steady_clock::now() + run_options.drain;
            child.stdin_pipe().reset();
        }
        if (!child.stdout_pipe() && !child.stderr_pipe() && exited) break;

        auto now = std::chrono::steady_clock::now();
        if (drain_deadline && now >= *drain_deadline) break;
        if (!exited && run_options.timeout && now - start >= *run_options.timeout) {
            result.timed_out = true;
            child.kill();
            (void)child.wait();
            drain_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            continue;
        }
        if (!exited && run_options.wanted && now >= next_wanted_check) {
            next_wanted_check = now + kWantedEvery;
            if (!run_options.wanted()) {
                result.cancelled = true;
                child.kill();
                (void)child.wait();
                drain_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                continue;
            }
        }

        std::vector<pollfd> fds;
        if (child.stdout_pipe()) fds.push_back({child.stdout_pipe().get(), POLLIN, 0});
        if (child.stderr_pipe()) fds.push_back({child.stderr_pipe().get(), POLLIN, 0});
        if (child.stdin_pipe()) fds.push_back({child.stdin_pipe().get(), POLLOUT, 0});
        if (!exited) fds.push_back({child.pidfd(), POLLIN, 0});

        long wait_ms = 1000;
        auto until = [&](std::chrono::steady_clock::time_point t) {
            long ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
            wait_ms = std::min(wait_ms, std::max(ms, 0L));
        };
        if (drain_deadline) until(*drain_deadline);
        if (!exited && run_options.timeout) until(start + *run_options.timeout);
        if (!exited && run_options.wanted) until(next_wanted_check);

        int r = poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
        if (r < 0 && errno != EINTR) return fail(last_os_error_text());
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (child.stdout_pipe() && p.fd == child.stdout_pipe().get()) {
                read_into(child.stdout_pipe(), result.out, result.out_truncated,
                          run_options.on_out);
            } else if (child.stderr_pipe() && p.fd == child.stderr_pipe().get()) {
                read_into(child.stderr_pipe(), result.err, result.err_truncated, {});
            } else if (child.stdin_pipe() && p.fd == child.stdin_pipe().get()) {
                if (p.revents & (POLLERR | POLLHUP)) {
                    child.stdin_pipe().reset();
                    continue;
                }
                ssize_t n = write(child.stdin_pipe().get(), run_options.input.data() + input_done,
                                  run_options.input.size() - input_done);
                if (n > 0) input_done += static_cast<size_t>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
                    input_done == run_options.input.size()) {
                    child.stdin_pipe().reset();  // done, or the child stopped reading
                }
            }
        }
    }
    auto status = child.wait();
    if (!status) return status.take_error();
    result.status = *status;
    return result;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
    std::string stat;
    if (!read_proc_file(fmt::format("/proc/{}/stat", pid), stat, 4096)) return std::nullopt;
    // The command name may hold spaces and parentheses: fields start after the last ')'.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0, used = 0;
    if (sscanf(stat.c_str() + close_paren + 1, " %c %d %d %d%n", &state, &ppid, &pgrp, &session,
               &used) != 4) {
        return std::nullopt;
    }
    ProcStat out{state, ppid, pgrp, session};
    // Of fields 7 to 51 only 27 (end_code), 50 (env_start) and 51 (env_end) are kept.
    std::string_view rest = std::string_view(stat).substr(close_paren + 1 + used);
    for (int field = 7; field <= 51; ++field) {
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        const auto end = rest.find_first_of(" \n");
        const auto value = rest.substr(0, end);
        if (field == 27) out.end_code = text::parse_unsigned<uint64_t>(value).value_or(0);
        if (field == 50) out.env_start = text::parse_unsigned<uint64_t>(value).value_or(0);
        if (field == 51) out.env_end = text::parse_unsigned<uint64_t>(value).value_or(0);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return out;
}

bool has_child_process(pid_t pid) {
    if (pid <= 0) return false;
    DIR* dir = opendir("/proc");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long p = strtol(e->d_name, &end, 10);
        if (!end || *end || p <= 0) continue;
        const auto stat = read_proc_stat(static_cast<pid_t>(p));
        if (stat && stat->ppid == pid) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace tavro::platform
