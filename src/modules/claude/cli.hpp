#pragma once
// One run of the claude program for a management command (plugins, marketplaces, connectors).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tavro::claude {

struct CliRun {
    std::vector<std::string> args;                             // after argv[0]
    std::optional<std::filesystem::path> cwd;                  // inherited when empty
    std::string blank_failure = "The claude command failed.";  // non-zero exit, nothing on stderr
};

// The program's standard output (UTF-8, invalid sequences replaced, not trimmed), or the error
// text: the not-signed-in message, the trimmed standard error, or `blank_failure`.
Result<std::string> run_claude_cli(const CliRun& run);

// Refuses a name the program would read as an option.
inline bool looks_like_option(std::string_view name) {
    return !name.empty() && name.front() == '-';
}

}  // namespace tavro::claude
