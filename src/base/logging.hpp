#pragma once
// One logging facade for the whole process. Each module logs under its own target
// ("tavro_lib::modules::workspace"); the log plugin decides where records go.
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace tavro::log {

// The logger of a target; created on first use, shared afterwards.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Adds a log file (and standard output) to every target's outputs. Records below
// "info" are dropped. Called once by start-up; before that records go to standard error.
void init_outputs(const std::filesystem::path& log_file);

}  // namespace tavro::log
