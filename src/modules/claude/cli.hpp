#pragma once
// Short runs of the claude program: management commands (plugins, marketplaces, connectors),
// sign-out and the sign-in check. Each has a time limit after which its whole job is killed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::claude {

// The limits: quick questions, changes to the program's settings, and a marketplace added by
// cloning its repository.
inline constexpr std::chrono::milliseconds kQuickRunLimit = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kManageRunLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kCloneRunLimit = std::chrono::seconds(300);

// The limit a run gets: `normal`, or the one a test set for every run.
std::chrono::milliseconds run_limit(std::chrono::milliseconds normal);
void set_run_limit_for_tests(std::optional<std::chrono::milliseconds> limit);

// What a run that hit its limit answers.
std::string time_limit_message(std::chrono::milliseconds limit);

// Options of platform::run that stop the run at `limit`.
platform::RunOptions limited_run(std::chrono::milliseconds limit);

struct CliRun {
    std::vector<std::string> args;                             // after argv[0]
    std::optional<std::filesystem::path> cwd;                  // inherited when empty
    std::string blank_failure = "The claude command failed.";  // non-zero exit, nothing on stderr
    std::chrono::milliseconds limit = kManageRunLimit;
};

// The program's standard output (UTF-8, invalid sequences replaced, not trimmed), or the error
// text: the not-signed-in message, the trimmed standard error, `blank_failure`, or the
// time-limit message.
Result<std::string> run_claude_cli(const CliRun& run);

// Refuses a name the program would read as an option.
inline bool looks_like_option(std::string_view name) {
    return !name.empty() && name.front() == '-';
}

}  // namespace tavro::claude
