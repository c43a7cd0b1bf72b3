#pragma once
// One logging facade for the whole process. Each module logs under its own target
// ("tavro_lib::modules::workspace"); the log plugin decides where records go.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

namespace tavro::log {

// The logger of a target; created on first use, shared afterwards.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The longest message a record keeps, in bytes; the rest is cut and its length noted.
inline constexpr size_t kLineLimit = 8u << 10;
// The log file is renamed "<name>.1.<ext>" once it would pass this size (the older one to
// ".2", and so on), and a fresh one started; kOlderFiles of them are kept.
inline constexpr size_t kFileLimit = 5u << 20;
inline constexpr size_t kOlderFiles = 2;

// The rotating file sink of a log file (throws spdlog_ex when it cannot be opened).
std::shared_ptr<spdlog::sinks::sink> file_sink(const std::filesystem::path& log_file);

// Adds a log file (and standard output) to every target's outputs. Records below
// "info" are dropped. Called once by start-up; before that records go to standard error.
void init_outputs(const std::filesystem::path& log_file);

// The one sink every target's records pass through, each record on one line. A sink added here
// (a test's capture) sees every record from then on; adding and removing are safe while other
// threads log.
spdlog::sinks::dist_sink_mt& outputs();

}  // namespace tavro::log
