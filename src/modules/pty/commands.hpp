#pragma once
// The terminal session commands over PtyState; the dispatcher reads their arguments.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

// Opens a session and answers its id. Runs on the blocking pool.
Result<Json> pty_open(PtyState& state, workspace::WorkspaceRegistry& registry, EventBus* events,
                      OpenArgs args);
// `header_id`: the parsed x-pty-id header, nothing when it was missing or malformed.
Result<Json> pty_write(PtyState& state, std::optional<uint32_t> header_id, const Payload& payload);
Result<Json> pty_resize(PtyState& state, uint32_t id, uint16_t cols, uint16_t rows);
// Credit from the page for a session's output: it has taken in `bytes` more of it.
Result<Json> pty_ack(PtyState& state, uint32_t id, uint64_t bytes);
Result<Json> pty_close(PtyState& state, uint32_t id);
Result<Json> pty_close_all(PtyState& state);
Result<Json> pty_has_foreground_job(PtyState& state, uint32_t id);
Result<Json> pty_has_foreground_process(PtyState& state, uint32_t id);

}  // namespace tavro::pty
