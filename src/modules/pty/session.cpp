#include "modules/pty/session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "modules/pty/pipeline.hpp"
#include "modules/pty/pty_state.hpp"

namespace tavro::pty {

namespace {

using platform::UniqueFd;

struct PtyPair {
    UniqueFd master, slave;
};

Result<PtyPair> open_pty(uint16_t cols, uint16_t rows) {
    // O_NOCTTY: the terminal must never become the app's own controlling terminal.
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return fail(last_os_error_text());
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        return fail(last_os_error_text());
    }
    // The peer ioctl opens the slave of this very master, with no path look-up in between.
    UniqueFd slave(ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        char name[128];
        if (ptsname_r(master.get(), name, sizeof name) != 0) return fail(last_os_error_text());
        slave.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave) return fail(last_os_error_text());
    }
    termios tio{};
    if (tcgetattr(slave.get(), &tio) == 0) {
        tio.c_iflag |= IUTF8;  // line editing erases whole UTF-8 characters
        tcsetattr(slave.get(), TCSANOW, &tio);
    }
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return fail(last_os_error_text());
    const int flags = fcntl(master.get(), F_GETFL);
    if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(last_os_error_text());
    }
    return PtyPair{std::move(master), std::move(slave)};
}

// The parent pid from /proc/<pid>/stat; the command name may hold spaces and parentheses.
bool read_ppid(const char* pid_dir, pid_t& ppid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%s/stat", pid_dir);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    const std::string_view stat(buf, static_cast<size_t>(n));
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string_view::npos) return false;
    char state = 0;
    int parent = 0;
    if (sscanf(buf + close_paren + 1, " %c %d", &state, &parent) != 2) return false;
    ppid = parent;
    return true;
}

}  // namespace

bool has_child_process(pid_t pid) {
    if (pid <= 0) return false;
    DIR* dir = opendir("/proc");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        pid_t ppid = 0;
        if (read_ppid(e->d_name, ppid) && ppid == pid) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

PtySession::PtySession(uint32_t id, EventBus* events)
    : id_(id), events_(events), started_at_(std::chrono::steady_clock::now()) {}

Result<std::shared_ptr<PtySession>> PtySession::open(PtyState& state, uint32_t id, OpenArgs& args,
                                                     platform::SpawnOptions command,
                                                     EventBus* events) {
    auto pty = open_pty(args.cols, args.rows);
    if (!pty) return pty.take_error();

    std::shared_ptr<PtySession> session(new PtySession(id, events));
    session->wake_fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!session->wake_fd_) return fail(last_os_error_text());

    command.terminal_fd = pty->slave.get();
    command.kill_on_close = true;
    auto child = platform::spawn(std::move(command));
    // Only the shell keeps the slave open, so the master reports the end once it is gone.
    pty->slave.reset();
    if (!child) return child.take_error();
    session->pid_ = child->pid();
    session->child_ = std::move(*child);
    session->master_ = std::move(pty->master);

    auto queue = std::make_shared<OutputQueue>();
    queue->pending.reserve(kReadSize);
    queue->on_data = std::move(args.on_data);
    queue->on_exit = std::move(args.on_exit);
    session->output_ = queue;

    // From here a failure destroys the session, which kills the shell and joins the reader.
    auto reader = state.threads().start_joinable(
        "tavro-pty-read", [s = session.get()](std::stop_token) { run_reader(*s); });
    if (!reader) return reader.take_error();
    session->reader_ = std::move(*reader);
    if (auto s = state.threads().start("tavro-pty-flush", [queue] { run_flusher(queue); }); !s) {
        return s.take_error();
    }
    if (auto s = state.threads().start("tavro-pty-wait",
                                       [&state, session] { run_waiter(state, session); });
        !s) {
        // The flusher ends with the queue's stop.
        {
            std::lock_guard lock(queue->mu);
            queue->stop = true;
        }
        queue->cv.notify_all();
        return s.take_error();
    }
    return session;
}

PtySession::~PtySession() {
    kill();
    stop_ = true;
    wake();
    if (reader_.joinable()) reader_.join();
    {
        std::lock_guard lock(child_mu_);
        child_ = platform::Child();  // reaps the shell if the waiter has not
    }
    std::lock_guard lock(master_mu_);
    master_.reset();
}

void PtySession::wake() const {
    if (!wake_fd_) return;
    const uint64_t one = 1;
    // A full counter already wakes the reader.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

Status PtySession::write(std::string_view bytes) {
    if (input_closed_.load()) return fail(os_error_text(EIO));
    if (bytes.empty()) return {};
    {
        std::lock_guard lock(input_mu_);
        if (input_.size() + writing_.load() + bytes.size() > kMaxQueuedInput) {
            return fail(fmt::format("terminal input queue is full ({} bytes waiting)",
                                    input_.size() + writing_.load()));
        }
        input_.append(bytes);
    }
    wake();
    return {};
}

void PtySession::ack(uint64_t bytes) {
    output_->ack(bytes);
    wake();
}

Status PtySession::resize(uint16_t cols, uint16_t rows) {
    std::lock_guard lock(master_mu_);
    if (!master_) return fail(os_error_text(EBADF));
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    // The kernel sends SIGWINCH to the foreground job itself.
    if (ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return fail(last_os_error_text());
    return {};
}

void PtySession::kill() {
    std::lock_guard lock(child_mu_);
    child_.kill();
}

bool PtySession::has_foreground_process() const {
    if (pid_ <= 0 || exited_.load()) return false;
    {
        std::lock_guard lock(master_mu_);
        if (master_) {
            // A job other than the shell owns the terminal.
            const pid_t fg = tcgetpgrp(master_.get());
            if (fg > 0 && fg != pid_) return true;
        }
    }
    return has_child_process(pid_);
}

Result<platform::ExitStatus> PtySession::wait_child() {
    // Wait without the lock, so a kill can get through meanwhile; then reap.
    for (;;) {
        pollfd p{child_.pidfd(), POLLIN, 0};
        const int r = poll(&p, 1, -1);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) return fail(last_os_error_text());
    }
    std::lock_guard lock(child_mu_);
    return child_.wait();
}

void PtySession::drain_reader(std::chrono::milliseconds limit) {
    std::unique_lock lock(drain_mu_);
    const uint64_t ticket = ++drain_requested_;
    lock.unlock();
    wake();
    lock.lock();
    drain_cv_.wait_for(lock, limit, [&] { return reader_done_ || drain_done_ >= ticket; });
}

}  // namespace tavro::pty
