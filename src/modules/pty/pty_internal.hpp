#pragma once
// The terminal module's own pieces, shared by its files and nobody else.
#include <memory>

#include "base/logging.hpp"

namespace tavro::pty::internal {

// The byte that starts a terminal escape sequence.
inline constexpr char kEsc = 0x1b;

// Where a session's output pipeline and reader log.
inline constexpr const char* kSessionLog = "tavro_lib::modules::pty::session";

// Where finding shells and preparing their start log.
inline std::shared_ptr<spdlog::logger> shell_init_log() {
    return log::get("tavro_lib::modules::pty::shell_init");
}

}  // namespace tavro::pty::internal
