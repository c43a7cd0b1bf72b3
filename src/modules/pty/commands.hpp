#pragma once
// The terminal session commands over PtyState; the dispatcher reads their arguments.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/pty/pty_state.hpp"
#include "modules/pty/session.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::pty {

// The session id of `pty_write` from its `x-pty-id` header: decimal digits of an unsigned
// 32-bit number, an optional leading '+', visible ASCII and tabs only. Nothing otherwise.
std::optional<uint32_t> parse_pty_id_header(const std::map<std::string, std::string>& headers);

// A session id sent in the request header `key` (keystrokes travel as a raw body, so their
// session cannot be a body member); "<command>: missing <key> header" when it is absent or
// malformed. Not a member of the page's argument object: its page call is written by hand.
struct PtyIdHeader {
    uint32_t id = 0;
};
Status read_arg(const Args& a, const char* key, PtyIdHeader& out);
inline const char* ts_type(const PtyIdHeader*) {
    return nullptr;
}

// The call's raw body as it came (it lives as long as the call); "<command>: expected raw
// body" for a call whose body is arguments. Not a member of the page's argument object.
struct RawBody {
    std::string_view bytes;
};
Status read_arg(const Args& a, const char* key, RawBody& out);
inline const char* ts_type(const RawBody*) {
    return nullptr;
}

// The commands' arguments, as the page sends them.
struct SessionArgs {
    uint32_t id = 0;
    void fields(auto& f) { f("id", id); }
};

struct WriteArgs {
    PtyIdHeader session;
    RawBody input;  // terminal input: any bytes, NUL included
    void fields(auto& f) { f("x-pty-id", session), f("body", input); }
};

struct ResizeArgs {
    uint32_t id = 0;
    uint16_t cols = 0, rows = 0;
    // The page's scrollback, when it changed (see OpenArgs::scrollback).
    std::optional<uint32_t> scrollback;
    void fields(auto& f) {
        f("id", id), f("cols", cols), f("rows", rows), f("scrollback", scrollback);
    }
};

struct AckArgs {
    uint32_t id = 0;
    uint64_t bytes = 0;
    void fields(auto& f) { f("id", id), f("bytes", bytes); }
};

// How long a shell started ahead waits for a page to take it.
inline constexpr std::chrono::seconds kPrestartLimit{60};

// Starts the first terminal's shell before any page asks for it (while the window's page loads):
// the default shell in `cwd` (or the fallback folder), its output held until a pty_open with
// `prestarted` that asks for the same takes it. The first open of any kind empties the slot (a
// shell it does not take ends), and so does `unclaimed_limit` without an open. Once per process;
// blocks while the shell starts, so it runs off the main thread.
void prestart_terminal(PtyState& state, workspace::WorkspaceRegistry& registry, EventBus* events,
                       const std::optional<std::string>& cwd, bool blocks,
                       std::chrono::milliseconds unclaimed_limit = kPrestartLimit);

// Opens a session and answers its id. Runs on the blocking pool.
Result<Json> pty_open(PtyState& state, workspace::WorkspaceRegistry& registry, EventBus* events,
                      OpenArgs args);
Result<Json> pty_write(PtyState& state, const WriteArgs& a);
Result<Json> pty_resize(PtyState& state, const ResizeArgs& a);
// Credit from the page for a session's output: it has taken in `bytes` more of it.
Result<Json> pty_ack(PtyState& state, const AckArgs& a);
Result<Json> pty_close(PtyState& state, const SessionArgs& a);
Result<Json> pty_close_all(PtyState& state, const NoArgs&);
Result<Json> pty_has_foreground_job(PtyState& state, const SessionArgs& a);
Result<Json> pty_has_foreground_process(PtyState& state, const SessionArgs& a);

}  // namespace tavro::pty
