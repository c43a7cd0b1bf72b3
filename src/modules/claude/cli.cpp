/*
 * Runs the claude program once for a short command and turns its outcome into either its output or
 * a message fit to show. run_claude_cli finds the program, starts it under a time limit and sorts
 * the ways it can end. A process-wide override, read by run_limit, lets tests shorten the limit.
 */
#include "modules/claude/cli.hpp"

#include <atomic>

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/claude/auth_error.hpp"
#include "modules/claude/locate.hpp"

namespace tavro::claude {

namespace {

std::atomic<int64_t> g_test_limit_ms{0};  // 0: none set

}  // namespace

std::chrono::milliseconds run_limit(std::chrono::milliseconds normal) {
    const int64_t set = g_test_limit_ms.load();
    return set > 0 ? std::chrono::milliseconds(set) : normal;
}

void set_run_limit_for_tests(std::optional<std::chrono::milliseconds> limit) {
    // At least 1 ms is stored, because 0 stands for no override; a limit of 0 ms would otherwise
    // switch it off.
    g_test_limit_ms = limit ? std::max<int64_t>(limit->count(), 1) : 0;
}

std::string time_limit_message(std::chrono::milliseconds limit) {
    // Rounded up, so 1500 ms reads "2 seconds" and 1 ms reads "1 second", never "0 seconds".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return fmt::format("Claude Code didn't respond within {} second{}, so it was stopped.", seconds,
                       seconds == 1 ? "" : "s");
}

platform::RunOptions limited_run(std::chrono::milliseconds limit) {
    platform::RunOptions options;
    options.timeout = limit;
    return options;
}

Result<std::string> run_claude_cli(const CliRun& run) {
    const auto program = find_claude();
    if (!program) return fail(std::string(kNotInstalled));
    platform::SpawnOptions options;
    options.program = *program;
    // The first argument is the program's own path, as argv[0]; the caller's arguments follow.
    options.args.push_back(program->string());
    options.args.insert(options.args.end(), run.args.begin(), run.args.end());
    options.cwd = run.cwd;
    // With no input to read, a command that asks a question sees end of file instead of waiting
    // for an answer.
    options.in = platform::Stdio::Null;
    apply_env_overlay(options);
    // Resolved once, so the limit applied and the limit named in the message agree.
    const auto limit = run_limit(run.limit);
    auto ran = platform::run(std::move(options), limited_run(limit));
    if (!ran) return fail("Couldn't run the claude command: " + ran.error());
    // Checked before the exit status, since a run stopped at its limit would otherwise be reported
    // as an ordinary failure.
    if (ran->timed_out) return fail(time_limit_message(limit));
    if (ran->status.success()) return text::utf8_lossy(ran->out);
    const std::string err = text::utf8_lossy(ran->err);
    if (auto auth = claude_auth_error(err)) return fail(*auth);
    const std::string_view trimmed = text::trim_unicode(err);
    if (!trimmed.empty()) return fail(std::string(trimmed));
    return fail(run.blank_failure);
}

}  // namespace tavro::claude
