/*
 * Runs a language server as a child process with four threads: one cuts its stdout into messages
 * for the page, one collects stderr lines, one watches memory and one waits for the exit. They
 * share the session through shared pointers, so it lives until the last of them and the map let
 * go. The waiter drives the end: it reaps the child, gives the readers time to finish, stops them,
 * removes the session from the map and sends the exit message last.
 */
#include "modules/lsp/session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "modules/lsp/framing.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "platform/process_memory.hpp"

namespace tavro::lsp {

namespace {

auto session_log() {
    return log::get(kSessionLogTarget);
}

// Waits until `fd` is readable or the stop is raised. False on stop (or a failed poll).
bool wait_readable(int fd, const StopSignal& stop) {
    for (;;) {
        if (stop.raised()) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        // No timeout is needed, because raising the stop makes the second descriptor readable.
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Stop is looked at first and wins when both are ready.
        if (fds[1].revents) return false;
        // A hang-up or error counts as readable too; the read that follows then reports the end.
        if (fds[0].revents) return true;
    }
}

}  // namespace

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::raise() {
    // Only the first call writes. wait_readable polls the descriptor without reading it, so that
    // one write wakes both pipe readers and stays visible to later polls.
    if (raised_.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

// The thread bodies of a session; friends of LspSession.
struct SessionThreads {
    static void reader(std::shared_ptr<LspSession> s, Channel on_message, platform::UniqueFd out);
    static void stderr_reader(std::shared_ptr<LspSession> s, platform::UniqueFd err);
    static void memwatch(std::shared_ptr<LspSession> s, uint64_t budget_mb, WatchdogTiming t);
    static void waiter(LspState& state, std::shared_ptr<LspSession> s, Channel on_exit);
    static void reader_done(LspSession& s) {
        {
            // Counted under the mutex the waiter's condition uses, so the wake-up cannot fall
            // between its check and its sleep.
            std::lock_guard lock(s.done_mu_);
            ++s.readers_done_;
        }
        s.done_cv_.notify_all();
    }
};

LspSession::LspSession(uint32_t id, platform::Child child, uint64_t credit_window)
    : id_(id), pid_(child.pid()), child_(std::move(child)), out_credit_(credit_window) {
    // Taken out of the child so that writing has its own lock: a send stuck on a full pipe does
    // not hold child_mu_, which a kill needs.
    stdin_ = std::move(child_.stdin_pipe());
}

LspSession::~LspSession() {
    stdin_.reset();
    // The job handle is kill-on-close: the server and whatever it left behind end here.
    child_ = platform::Child();
}

void kill_lsp_session(LspSession& s) {
    // Set before the kill, so the waiter, on seeing SIGKILL, can tell that it came from here.
    s.killed_ = true;
    {
        // The kill comes before stdin_mu_ is taken. A send blocked on a full pipe holds that
        // mutex, and it is the death of the server that ends its write; the other order could wait
        // on it without end.
        std::lock_guard lock(s.child_mu_);
        s.child_.kill();
    }
    {
        std::lock_guard lock(s.stdin_mu_);
        s.stdin_.reset();
    }
    // Frees a reader that is waiting for credit. The stop is not raised here; the waiter does that
    // once the readers have had their time.
    s.out_credit_.close();
}

Status LspSession::send(std::string_view message) {
    // Held for the whole write, so frames from two callers cannot mix in the pipe.
    std::lock_guard lock(stdin_mu_);
    if (!stdin_) return fail("lsp session stdin closed");
    const std::string frame = encode_frame(message);
    // SIGPIPE is ignored by the process layer: a server that died is EPIPE here.
    if (auto s = platform::pipe_write_all(stdin_.get(), frame); !s) {
        return fail(fmt::format("lsp write failed: {}", s.error()));
    }
    return {};
}

std::string LspSession::stderr_tail() const {
    std::lock_guard lock(tail_mu_);
    std::string out;
    for (const auto& line : tail_) {
        if (!out.empty()) out.push_back('\n');
        out += line;
    }
    return out;
}

void StderrLines::feed(std::string_view bytes, std::vector<std::string>& done) {
    for (char c : bytes) {
        if (c == '\n') {
            end_line(done);
        } else if (line_.size() < kStderrLineMax) {
            line_.push_back(c);
        }
    }
}

void StderrLines::finish(std::vector<std::string>& done) {
    end_line(done);
}

void StderrLines::end_line(std::vector<std::string>& done) {
    // Converted as a whole line, so a character split between two reads is joined first. Empty
    // lines are dropped, which also makes finish harmless when nothing is pending.
    if (!line_.empty()) done.push_back(text::utf8_lossy(line_));
    line_.clear();
}

void SessionThreads::reader(std::shared_ptr<LspSession> s, Channel on_message,
                            platform::UniqueFd out) {
    LspFrameDecoder decoder;
    std::vector<std::string> bodies;
    for (;;) {
        // With pacing on, a page that has not taken in enough stops the reading here, and the
        // server blocks on its full pipe.
        if (!s->out_credit_.wait_for_room()) break;
        if (!wait_readable(out.get(), s->stop_)) break;
        auto room = decoder.prepare(kStdoutReadSize);
        const ssize_t n = ::read(out.get(), room.data(), room.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            session_log()->debug("lsp id={} stdout ended: {}", s->id_, last_os_error_text());
            break;
        }
        if (n == 0) break;
        decoder.commit(static_cast<size_t>(n));
        // decode appends to the vector, so the last round's bodies have to go first.
        bodies.clear();
        if (auto err = decoder.decode(bodies)) {
            // Nothing of this read is delivered: the stream can no longer be trusted.
            session_log()->error("lsp id={}: {}; killing server", s->id_, err->message());
            kill_lsp_session(*s);
            break;
        }
        bool closed = false;
        for (auto& body : bodies) {
            // Taken before the move, which leaves the body's size unspecified.
            const size_t size = body.size();
            if (!on_message.send(std::move(body))) {
                session_log()->info("lsp id={}: channel closed; killing server", s->id_);
                kill_lsp_session(*s);
                closed = true;
                break;
            }
            // Credit is counted after sending, so a message is never split or held back by the
            // window. With a window of 1000 and 900 unacknowledged, a body of 5000 still goes out;
            // at 5900, reading resumes once 4901 bytes are acknowledged.
            s->out_credit_.sent(size);
        }
        if (closed) break;
    }
    // Every way out of the loop ends here. Without the count the waiter would sit out its full
    // grace time.
    out.reset();
    reader_done(*s);
}

void SessionThreads::stderr_reader(std::shared_ptr<LspSession> s, platform::UniqueFd err) {
    StderrLines lines;
    std::vector<std::string> done;
    char buf[kStderrReadSize];
    auto publish = [&] {
        for (auto& line : done) {
            session_log()->debug("lsp id={} stderr: {}", s->id_, line);
            std::lock_guard lock(s->tail_mu_);
            // The oldest line makes way, so the tail holds the last lines before the exit.
            if (s->tail_.size() >= kStderrTailLines) s->tail_.pop_front();
            s->tail_.push_back(std::move(line));
        }
        done.clear();
    };
    for (;;) {
        if (!wait_readable(err.get(), s->stop_)) break;
        const ssize_t n = ::read(err.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        lines.feed(std::string_view(buf, static_cast<size_t>(n)), done);
        publish();
    }
    // Keeps a last line that had no newline. It must be published before reader_done, since the
    // waiter reads the tail after that.
    lines.finish(done);
    publish();
    err.reset();
    reader_done(*s);
}

void SessionThreads::memwatch(std::shared_ptr<LspSession> s, uint64_t budget_mb, WatchdogTiming t) {
    auto ended = [&] { return s->exited_.load() || s->stop_.raised(); };
    std::unique_lock lock(s->done_mu_);
    // A server may use what it likes while it starts up.
    if (s->done_cv_.wait_for(lock, t.grace, ended)) return;
    for (;;) {
        // Not held while measuring, as the waiter and both readers need this mutex to report their
        // end.
        lock.unlock();
        const auto bytes = platform::resident_bytes(s->pid_);
        lock.lock();
        // The server may have ended during the measurement, and its reading no longer matters
        // then.
        if (ended()) return;
        if (bytes) {
            // Rounded down to whole MB: with a budget of 500, a server at 500.9 is left alone and
            // one at 501 is killed.
            const uint64_t rss_mb = *bytes >> 20;
            if (rss_mb > budget_mb) {
                lock.unlock();
                session_log()->warn("lsp id={} rss {} MB over budget {} MB; killing", s->id_,
                                    rss_mb, budget_mb);
                {
                    // Stored before the kill, so the waiter always finds it.
                    std::lock_guard reason_lock(s->reason_mu_);
                    s->kill_reason_ = fmt::format(
                        "Killed after exceeding the {} MB memory budget ({} MB resident).",
                        budget_mb, rss_mb);
                }
                kill_lsp_session(*s);
                return;
            }
        }
        if (s->done_cv_.wait_for(lock, t.interval, ended)) return;
    }
}

void SessionThreads::waiter(LspState& state, std::shared_ptr<LspSession> s, Channel on_exit) {
    std::optional<int> code;
    // Wait without the lock so a kill gets through meanwhile; then reap.
    Result<platform::ExitStatus> status = fail("no child process");
    for (;;) {
        // The pidfd becomes readable when the process ends but does not reap it, so the process id
        // cannot be reused before wait is called under the lock.
        pollfd p{s->child_.pidfd(), POLLIN, 0};
        const int r = poll(&p, 1, -1);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) break;
    }
    {
        std::lock_guard lock(s->child_mu_);
        status = s->child_.wait();
    }
    if (!status) {
        session_log()->warn("lsp id={} wait failed: {}", s->id_, status.error());
    } else if (status->signal == 0) {
        // A normal exit keeps its code even if a kill was requested at about the same time. When
        // the wait itself failed, the code stays empty.
        code = status->code;
    } else if (status->signal == SIGKILL && s->killed_.load()) {
        code = 1;  // our own kill, as the page knows it
    } else {
        code = status->shell_code();
    }
    {
        // Set under the mutex memwatch sleeps with, so it cannot miss the change and sleep a whole
        // interval more.
        std::lock_guard lock(s->done_mu_);
        s->exited_ = true;
    }
    s->done_cv_.notify_all();

    // Let the readers deliver what the server wrote before it ended.
    {
        std::unique_lock lock(s->done_mu_);
        // The 2 stands for the stdout and stderr readers. The time limit matters when another
        // process still holds the pipes, as they then report no end.
        s->done_cv_.wait_for(lock, kReaderGrace, [&] { return s->readers_done_ >= 2; });
    }
    // What still holds the pipes is a process the server left behind; the release of the
    // last reference ends it.
    s->stop_.raise();
    // A reader waiting for credit is not in poll, so the stop alone would not wake it.
    s->out_credit_.close();

    state.remove_if(s->id_, s.get()).reset();
    session_log()->info("lsp id={} exited code={}", s->id_,
                        code ? std::to_string(*code) : std::string("None"));

    std::optional<std::string> reason;
    {
        std::lock_guard lock(s->reason_mu_);
        // memwatch stores its reason before killing, so after such a kill it is already here.
        reason = std::exchange(s->kill_reason_, std::nullopt);
    }
    if (!on_exit.send(exit_info(code, s->stderr_tail(), reason))) {
        session_log()->debug("lsp id={} exit send failed (channel closed)", s->id_);
    }
}

Json exit_info(std::optional<int> code, const std::string& stderr_tail,
               const std::optional<std::string>& reason) {
    // All three keys are present in each result; a missing code or reason is null, so the page
    // need not test for absent keys.
    Json j = Json::object();
    j["code"] = code ? Json(*code) : Json(nullptr);
    j["stderrTail"] = stderr_tail;
    j["reason"] = reason ? Json(*reason) : Json(nullptr);
    return j;
}

Result<std::shared_ptr<LspSession>> start_session(LspState& state, StartRequest req) {
    platform::SpawnOptions options;
    options.program = req.program;
    options.args.reserve(req.args.size() + 1);
    // By convention the first argument is the program itself; the caller's arguments follow.
    options.args.push_back(req.program.string());
    for (auto& a : req.args) options.args.push_back(std::move(a));
    options.cwd = req.root;
    for (auto& [k, v] : req.env) options.env.emplace_back(k, v);
    options.in = platform::Stdio::Pipe;
    options.out = platform::Stdio::Pipe;
    options.err = platform::Stdio::Pipe;
    options.kill_on_close = true;

    auto child = platform::spawn(std::move(options));
    if (!child) {
        return fail(fmt::format("lsp spawn failed for {}: {}",
                                text::utf8_lossy(req.program.native()), child.error()));
    }
    if (!child->stdin_pipe()) return fail("lsp: no stdin pipe");  // the handle ends the child
    if (!child->stdout_pipe()) return fail("lsp: no stdout pipe");
    if (!child->stderr_pipe()) return fail("lsp: no stderr pipe");
    // Taken out before the child moves into the session, so each reader owns its descriptor and
    // can close it when done.
    platform::UniqueFd out = std::move(child->stdout_pipe());
    platform::UniqueFd err = std::move(child->stderr_pipe());

    auto session = std::make_shared<LspSession>(req.id, std::move(*child), req.credit_window);
    const uint32_t id = req.id;
    auto started = [&]() -> Status {
        // std::function needs a callable that can be copied, so the descriptor travels in a shared
        // pointer and is moved out when the thread runs.
        if (auto s =
                state.start_thread(fmt::format("lsp-read-{}", id),
                                   [session, ch = std::move(req.on_message),
                                    fd = std::make_shared<platform::UniqueFd>(std::move(out))] {
                                       SessionThreads::reader(session, ch, std::move(*fd));
                                   });
            !s) {
            return s;
        }
        if (auto s = state.start_thread(
                fmt::format("lsp-stderr-{}", id),
                [session, fd = std::make_shared<platform::UniqueFd>(std::move(err))] {
                    SessionThreads::stderr_reader(session, std::move(*fd));
                });
            !s) {
            return s;
        }
        if (auto s = state.start_thread(fmt::format("lsp-mem-{}", id),
                                        [session, budget = req.max_rss_mb, t = state.watchdog] {
                                            SessionThreads::memwatch(session, budget, t);
                                        });
            !s) {
            return s;
        }
        // Started last: if an earlier thread fails to start there is no waiter, and the caller
        // gets the error instead of an exit message.
        return state.start_thread(fmt::format("lsp-wait-{}", id),
                                  [&state, session, ch = std::move(req.on_exit)] {
                                      SessionThreads::waiter(state, session, ch);
                                  });
    }();
    if (!started) {
        // No waiter is running to end the threads already started, so the stop is raised here as
        // well.
        kill_lsp_session(*session);
        session->stop_.raise();
        return started.take_error();
    }

    if (!state.insert(id, session)) {
        // Here the waiter is running, so the kill is enough: it raises the stop and sends the exit
        // message.
        kill_lsp_session(*session);
        return fail("lsp: the app is shutting down");
    }
    // A server that ended while it was being started: its waiter may have found nothing to
    // take out of the map.
    if (session->exited()) state.remove_if(id, session.get()).reset();
    return session;
}

// ---- state ----

LspState::~LspState() {
    // The servers are killed first, since the threads end only when their server does. The wait is
    // needed because each waiter holds a reference to this object.
    shutdown_all_sessions(*this);
    wait_threads();
}

Status LspState::start_thread(std::string name, std::function<void()> body) {
    return threads_.start(std::move(name), std::move(body));
}

void LspState::wait_threads() {
    threads_.wait_idle();
}

std::shared_ptr<LspSession> remove_lsp_session(LspState& state, uint32_t id) {
    // Takes the session out of the map without killing it here; the returned pointer keeps it
    // alive for the caller.
    return state.remove(id);
}

void shutdown_all_sessions(LspState& state) {
    for (auto& s : state.close()) {
        kill_lsp_session(*s);
        // Drops this reference at once instead of after the whole loop; the session's threads hold
        // their own until they finish.
        s.reset();
    }
}

}  // namespace tavro::lsp
