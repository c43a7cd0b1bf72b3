#pragma once
// One logging facade for the whole process. Each module logs under its own target
// ("tavro_lib::modules::workspace"); the log plugin decides where records go.
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

namespace tavro::log {

// The logger of a target; created on first use, shared afterwards.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Adds a log file (and standard output) to every target's outputs. Records below
// "info" are dropped. Called once by start-up; before that records go to standard error.
void init_outputs(const std::filesystem::path& log_file);

// The one sink every target's records pass through, each record on one line. A sink added here
// (a test's capture) sees every record from then on; adding and removing are safe while other
// threads log.
spdlog::sinks::dist_sink_mt& outputs();

}  // namespace tavro::log
