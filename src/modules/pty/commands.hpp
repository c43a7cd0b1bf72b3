#pragma once
// The terminal session commands over PtyState; the dispatcher reads their arguments.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.hpp"
#include "lib/result.hpp"
#include "modules/pty/pty_state.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "shell/ipc.hpp"

namespace tavro::pty {

struct OpenArgs {
    uint16_t cols = 80;
    uint16_t rows = 24;
    std::optional<std::string> cwd;
    workspace::WorkspaceEnv workspace;
    bool blocks = false;
    std::optional<std::string> shell;
    shell::Channel on_data;
    shell::Channel on_exit;
};

// Opens a session and answers its id. Runs on the blocking pool.
Result<Json> pty_open(PtyState& state, workspace::WorkspaceRegistry& registry,
                      shell::EventBus* events, OpenArgs args);
// `header_id`: the parsed x-pty-id header, nothing when it was missing or malformed.
Result<Json> pty_write(PtyState& state, std::optional<uint32_t> header_id,
                       const shell::Payload& payload);
Result<Json> pty_resize(PtyState& state, uint32_t id, uint16_t cols, uint16_t rows);
Result<Json> pty_close(PtyState& state, uint32_t id);
Result<Json> pty_close_all(PtyState& state);
Result<Json> pty_has_foreground_job(PtyState& state, uint32_t id);
Result<Json> pty_has_foreground_process(PtyState& state, uint32_t id);

}  // namespace tavro::pty
