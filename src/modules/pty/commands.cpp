/*
 * Implements the terminal commands the page calls, together with the shell started ahead of the
 * first request. pty_open checks the size, settles directory and shell, then either takes over the
 * parked shell or starts a new one; both paths end in register_session, which makes the session
 * findable by its id. The other commands look a session up in PtyState by that id and act on it.
 * Closing removes the session from PtyState first and kills it afterwards, so later calls no
 * longer find it.
 */
#include "modules/pty/commands.hpp"

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/pty/session.hpp"
#include "modules/pty/shell_init.hpp"
#include "modules/pty/shells.hpp"

namespace tavro::pty {

namespace {

constexpr const char* kLog = "tavro_lib::modules::pty";

// The blocking part of pty_open, under the lifecycle lock.
Result<std::shared_ptr<PtySession>> open_session(PtyState& state, uint32_t id, EventBus* events,
                                                 const std::optional<std::string>& cwd,
                                                 const std::optional<std::string>& shell,
                                                 OpenArgs& args, bool held = false) {
    // Held until the session has been opened, so the shutdown and limit checks and the start
    // happen under one lock.
    std::lock_guard lock(state.lifecycle());
    if (state.shutting_down()) return fail("terminal sessions are shutting down");
    if (state.size() >= state.max_sessions()) {
        return fail(fmt::format("too many terminals: {} are open; close one to open another",
                                state.max_sessions()));
    }
    // Stays empty outside WSL, and the command is then built without a distribution.
    std::optional<std::string> distro;
    if (args.workspace.is_wsl()) distro = args.workspace.distro;
    // TRY returns the builder's error from here, before any session exists.
    auto command = TRY(build_pty_command(cwd, distro, args.blocks.value_or(false), shell));
    return PtySession::open(state, id, args, std::move(command), events, held);
}

// Registers an opened session and answers its id.
Result<Json> register_session(PtyState& state, std::shared_ptr<PtySession> session) {
    const uint32_t id = session->id();
    // Insertion can be refused even though open_session passed its own shutdown check, because
    // that lock is no longer held. The shell already runs by then, so it has to be killed and
    // released here.
    if (!state.insert(id, session)) {
        session->kill();
        state.release(std::move(session));
        log::get(kLog)->error("pty_open failed: {}", "terminal sessions are shutting down");
        return fail("terminal sessions are shutting down");
    }
    // A shell that exited before it was registered has already passed its waiter.
    if (session->exited()) state.release_later(state.remove_if(id, session.get()), false);
    state.release(std::move(session));
    return Json(id);
}

// The shell started ahead, for an open that asks for what it was started with; else it ends.
std::shared_ptr<PtySession> take_prestarted(PtyState& state, const OpenArgs& args,
                                            const std::optional<std::filesystem::path>& cwd,
                                            const std::optional<std::string>& shell) {
    // Takes the parked shell out whether or not it fits: one that does not fit is killed below and
    // not kept for a later open.
    auto parked = state.take_parked();
    if (!parked.session) return nullptr;
    // Every condition must hold: the caller asks for it, the blocks setting is equal, and there is
    // no WSL workspace and no shell override, since the shell was started with neither. The
    // directories compared are the authorized paths, so two absent ones also match.
    const bool same = args.prestarted.value_or(false) &&
                      args.blocks.value_or(false) == parked.blocks && !args.workspace.is_wsl() &&
                      !shell && parked.cwd == cwd;
    // attach runs only when the settings match. If it fails, the shell is ended like a mismatch
    // and the caller opens a fresh one.
    if (same && parked.session->attach(args.on_data, args.on_exit)) return parked.session;
    log::get(kLog)->info("pty session id={} started ahead not taken; ended", parked.session->id());
    parked.session->kill();
    state.release_later(std::move(parked.session), false);
    return nullptr;
}

}  // namespace

// Starts a default shell before any page asks for one and parks it for take_prestarted. Failures
// are only logged, because a later pty_open can still start its own.
void prestart_terminal(PtyState& state, workspace::WorkspaceRegistry& registry, EventBus* events,
                       const std::optional<std::string>& cwd, bool blocks,
                       std::chrono::milliseconds unclaimed_limit) {
    if (!state.expect_parked()) return;
    PtyState::Parked parked;
    parked.cwd = registry.authorize_pty_cwd(cwd, {});
    parked.blocks = blocks;
    std::optional<std::string> dir;
    // authorize_pty_cwd must give a path only when `cwd` holds a value, since `cwd` is
    // dereferenced on the strength of that result.
    if (parked.cwd) dir = std::string(text::trim(*cwd));
    OpenArgs args;
    args.blocks = blocks;
    const uint32_t id = state.take_id();
    auto opened = open_session(state, id, events, dir, std::nullopt, args, true);
    if (!opened) {
        log::get(kLog)->warn("pty start ahead failed: {}", opened.error());
        // Once expect_parked said yes, each path ends in a park call; here an empty one, which
        // take_prestarted reads as no shell available.
        state.park({});
        return;
    }
    parked.session = std::move(*opened);
    log::get(kLog)->info("pty started ahead id={} pid={}", id, parked.session->pid());
    // The turn identifies this parking for expire_parked, so the timer is tied to the shell parked
    // here.
    const uint64_t turn = state.park(std::move(parked));
    // The thread holds `state` by reference, so the state must outlive it. The other two values
    // are copied because this function returns first.
    auto expire = state.threads().start("tavro-pty-ahead", [&state, turn, unclaimed_limit] {
        state.expire_parked(turn, unclaimed_limit);
    });
    // With no thread to wait out the limit, the shell is expired at once instead of staying parked
    // without a timer.
    if (!expire) state.expire_parked(turn, std::chrono::milliseconds(0));
}

namespace {

// A terminal of no cells cannot be drawn, and programs divide by its size.
Status check_size(std::string_view command, uint16_t cols, uint16_t rows) {
    if (cols > 0 && rows > 0) return {};
    return fail(
        fmt::format("{}: cols and rows must be at least 1 (got {} x {})", command, cols, rows));
}

}  // namespace

Result<Json> pty_open(PtyState& state, workspace::WorkspaceRegistry& registry, EventBus* events,
                      OpenArgs args) {
    auto log = log::get(kLog);
    // Checked before anything is taken or started, so a bad size does not use up the parked shell.
    if (auto s = check_size("pty_open", args.cols, args.rows); !s) return s.take_error();
    // An unusable directory is logged there and the terminal opens in the fallback one; the
    // builder gets the text as the page sent it, trimmed.
    std::optional<std::string> cwd;
    // The canonical path serves two ends: it tells whether the directory is usable, and it is what
    // take_prestarted compares with the parked one.
    const auto canonical = registry.authorize_pty_cwd(args.cwd, args.workspace);
    if (canonical) cwd = std::string(text::trim(*args.cwd));
    // A shell that is not one of ours is ignored (with a warning) for the default one.
    const auto shell = accept_shell_override(args.shell);
    // Kept apart from `args`, which open_session receives by mutable reference; the log lines need
    // the requested size.
    const uint16_t cols = args.cols, rows = args.rows;

    if (auto ahead = take_prestarted(state, args, canonical, shell)) {
        const uint32_t id = ahead->id();
        // The parked shell was started before the page's size was known, so it gets it now. A
        // failure is only logged and the terminal still opens.
        if (auto s = ahead->resize(cols, rows, args.scrollback); !s) {
            log->warn("pty_resize id={} failed: {}", id, s.error());
        }
        auto registered = register_session(state, std::move(ahead));
        if (registered)
            log->info("pty opened id={} cols={} rows={} (started ahead)", id, cols, rows);
        return registered;
    }

    const uint32_t id = state.take_id();
    auto opened = open_session(state, id, events, cwd, shell, args);
    if (!opened) {
        log->error("pty_open failed: {}", opened.error());
        return opened.take_error();
    }
    auto registered = register_session(state, std::move(*opened));
    if (registered) log->info("pty opened id={} cols={} rows={}", id, cols, rows);
    return registered;
}

// Gives nullopt for an absent header as well as for an unusable value, so callers can't tell the
// two apart.
std::optional<uint32_t> parse_pty_id_header(const std::map<std::string, std::string>& headers) {
    auto it = headers.find("x-pty-id");
    if (it == headers.end()) return std::nullopt;
    std::string_view v = it->second;
    for (char c : v) {
        // Allows tab and printable ASCII only. Bytes above 0x7F fail on either kind of char: as
        // negative values they are below 0x20, as unsigned ones above 0x7E.
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    // At most ten digits after the '+', leading zeros included.
    if (v.size() - (v.starts_with('+') ? 1 : 0) > 10) return std::nullopt;
    return text::parse_unsigned<uint32_t>(v, text::Plus::Allow);
}

Status read_arg(const Args& a, const char* key, PtyIdHeader& out) {
    // The id travels in a request header because the body of the call holds raw bytes. `key`
    // appears only in the error text.
    const auto id = a.call() ? parse_pty_id_header(a.call()->headers) : std::nullopt;
    if (!id) return fail(fmt::format("{}: missing {} header", a.command(), key));
    out.id = *id;
    return {};
}

Status read_arg(const Args& a, const char*, RawBody& out) {
    if (!a.call() || !a.call()->payload.raw) {
        return fail(fmt::format("{}: expected raw body", a.command()));
    }
    out.bytes = a.call()->payload.bytes;
    return {};
}

Result<Json> pty_write(PtyState& state, const WriteArgs& a) {
    const uint32_t id = a.session.id;
    auto session = state.find(id);
    if (!session) {
        log::get(kLog)->warn("pty_write: unknown id={}", id);
        return fail("no session");
    }
    // A failed write is logged at debug level only, and the caller gets the error.
    if (auto s = session->write(a.input.bytes); !s) {
        log::get(kLog)->debug("pty_write id={} failed: {}", id, s.error());
        return s.take_error();
    }
    return Json(nullptr);
}

Result<Json> pty_resize(PtyState& state, const ResizeArgs& a) {
    auto session = state.find(a.id);
    if (!session) {
        log::get(kLog)->warn("pty_resize: unknown id={}", a.id);
        return fail("no session");
    }
    // The session is looked up first, so an unknown id answers "no session" even when the size is
    // bad too.
    if (auto s = check_size("pty_resize", a.cols, a.rows); !s) return s.take_error();
    if (auto s = session->resize(a.cols, a.rows, a.scrollback); !s) {
        log::get(kLog)->warn("pty_resize id={} failed: {}", a.id, s.error());
        return s.take_error();
    }
    return Json(nullptr);
}

// Reports bytes the page has consumed. It succeeds for an unknown id too, as acknowledgements may
// arrive after a close.
Result<Json> pty_ack(PtyState& state, const AckArgs& a) {
    // A session that is gone needs no credit.
    if (auto session = state.find(a.id)) session->ack(a.bytes);
    return Json(nullptr);
}

Result<Json> pty_close(PtyState& state, const SessionArgs& a) {
    const uint32_t id = a.id;
    auto log = log::get(kLog);
    auto session = state.remove(id);
    // Closing twice, or closing a terminal that already ended, is a success and not an error.
    if (!session) {
        log->debug("pty_close: unknown id={}", id);
        return Json(nullptr);
    }
    session->kill();
    log->info("pty closed id={}", id);
    state.release_later(std::move(session), true);
    return Json(nullptr);
}

Result<Json> pty_close_all(PtyState& state, const NoArgs&) {
    auto sessions = state.take_all();
    const size_t count = sessions.size();
    // All sessions are killed before the first is handed to release_later.
    PtySession::kill_all(sessions);
    for (auto& session : sessions) state.release_later(std::move(session), false);
    if (count > 0) log::get(kLog)->info("pty_close_all: reaped {} orphaned session(s)", count);
    return Json(count);
}

namespace {

// Shared by the two commands below; `command` only names the caller in the warning. An unknown id
// is an error, not "false", so a missing session can't pass for an idle one.
Result<Json> foreground_check(PtyState& state, uint32_t id, const char* command) {
    auto session = state.find(id);
    if (!session) {
        log::get(kLog)->warn("{}: unknown session id={}", command, id);
        return fail("no session");
    }
    return Json(session->has_foreground_process());
}

}  // namespace

// Gives the same answer as pty_has_foreground_process, since both run the same check.
Result<Json> pty_has_foreground_job(PtyState& state, const SessionArgs& a) {
    return foreground_check(state, a.id, "pty_has_foreground_job");
}

Result<Json> pty_has_foreground_process(PtyState& state, const SessionArgs& a) {
    return foreground_check(state, a.id, "pty_has_foreground_process");
}

}  // namespace tavro::pty
