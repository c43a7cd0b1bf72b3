#pragma once
// The one way git runs: argv only, a fixed environment that never prompts, the output of each
// stream capped, a time limit that ends the whole process group. The runner never judges an
// exit status; callers classify it or use the line routines. Every run says whether it only
// looks at the repository or makes a change the user asked for (`Access`).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace tavro::git {

inline constexpr size_t kOutputCap = 2 * 1024 * 1024;
inline constexpr int kDefaultTimeoutSecs = 30;
inline constexpr int kVersionTimeoutSecs = 10;
inline constexpr int kNetworkTimeoutSecs = 120;

// Set on every run on top of the inherited environment: no prompt, no askpass window, no
// optional index writes while reading, messages in English for the checks that read them.
inline constexpr std::pair<const char*, const char*> kGitEnvironment[] = {
    {"GIT_TERMINAL_PROMPT", "0"},
    {"GIT_ASKPASS", ""},
    {"SSH_ASKPASS", ""},
    {"GIT_OPTIONAL_LOCKS", "0"},
    {"GCM_INTERACTIVE", "Never"},
    {"GCM_PROVIDER", ""},
    {"LC_ALL", "C"},
};

// Where a run happens: this machine, or a WSL distribution through wsl.exe.
struct RunTarget {
    std::optional<std::string> distro;
    // Local: the host directory (bytes as on disk); WSL: the Linux path for "--cd".
    // Empty: the child keeps the app's working directory (local) or gets no "--cd" (WSL).
    std::string dir;
};

// A read only looks: nothing the repository's configuration names may run (a repository can
// arrive as a folder from anywhere). It gets, in front of the subcommand, no pager, no
// fsmonitor hook, no hooks at all, no signature checks, and every content filter the
// repository's configuration defines emptied; diff, show, log and diff-tree also get
// --no-ext-diff and --no-textconv, and status and diff look at a submodule's commit only (its
// files would be compared by a git run under the submodule's own configuration). A write
// (stage, commit, checkout, pull, ...) keeps git's own behaviour, hooks and filters included:
// the user asked for it.
enum class Access { Read, Write };

// The options every read puts in front of its subcommand (the filters come on top).
inline constexpr const char* kReadOnlyOptions[] = {
    "--no-pager",
    "-c",
    "core.fsmonitor=false",
    "-c",
    "core.hooksPath=/dev/null",
    "-c",
    "log.showSignature=false",
};

// The argv of a read: `args` (leading git options such as "--literal-pathspecs", then the
// subcommand and its arguments) with the read-only options in front, the filters named in
// `filters` emptied, and the subcommand's own options after it. Errors: a filter name that
// git's "-c" cannot carry ('=' in it), so that it could not be switched off.
Result<std::vector<std::string>> read_only_args(const std::vector<std::string>& args,
                                                const std::vector<std::string>& filters);
// The names of the content filters ("filter.<name>.*") the repository's own configuration
// defines (its config and config.worktree files and what they include); the list
// read_only_args takes. Filters of the user's own configuration (system, global, the
// environment) stay in force, such as a large-file filter.
Result<std::vector<std::string>> configured_filters(const RunTarget& target);
// Whether a read's subcommand may pass working-tree content through a filter (status, diff,
// and anything not known to stay away from the working tree): those reads look the filters up.
bool may_filter_worktree(const std::vector<std::string>& args);

struct GitCommand {
    std::string program;  // "git" or "wsl.exe"; looked up on PATH when the run starts
    std::vector<std::string> args;
    std::optional<std::string> cwd;
};

struct GitOutput {
    std::string out;  // at most kOutputCap bytes
    bool out_truncated = false;
    std::string err;            // at most kOutputCap bytes
    std::optional<int> status;  // absent exactly when the run timed out
    bool timed_out = false;
};

// Builds the child command without starting it. A WSL distribution name is checked first.
Result<GitCommand> git_command(const RunTarget& target, const std::vector<std::string>& args);

// Runs git to the end or to the time limit (whole seconds), a read with the read-only options
// (see Access). Errors: the process could not be started, a rejected distribution name, or the
// filters of a read could not be looked up or switched off. Exit status, time-out and
// truncation are not errors. Standard input is the null device unless `input` is given.
// `on_out` sees all of standard output as it is read, the bytes beyond the cap included.
using OutputTap = std::function<void(std::string_view)>;
Result<GitOutput> run_git(const RunTarget& target, Access access,
                          const std::vector<std::string>& args,
                          int timeout_secs = kDefaultTimeoutSecs, std::string_view input = {},
                          OutputTap on_out = {});

// A read whose output the caller takes bit by bit while git keeps running (a log walk kept
// open between pages): the child with standard output and standard error on pipes, standard
// input null. No time limit here; the caller kills it (destroying the handle ends it).
Result<platform::Child> start_git_read(const RunTarget& target,
                                       const std::vector<std::string>& args);

// The line routines are reads.
// The lines of standard output of a successful run (each line decoded on its own, invalid
// UTF-8 replaced); an empty list when git failed. A time-out is "git command timed out".
Result<std::vector<std::string>> git_lines(const RunTarget& target,
                                           const std::vector<std::string>& args);
// The first line of a successful run, trimmed; nothing when git failed or printed nothing.
Result<std::optional<std::string>> git_stdout_opt(const RunTarget& target,
                                                  const std::vector<std::string>& args);
// The same line as git printed it (bytes, not decoded): for paths that go back to the disk.
Result<std::optional<std::string>> git_stdout_opt_bytes(const RunTarget& target,
                                                        const std::vector<std::string>& args);

// The line rule: split after each line feed (none extra for a final one), drop the line feed
// and every carriage return that ends a line; empty lines inside stay.
using text::split_lines;

// Success for a status of 0; otherwise the error git's output describes, under `label`.
Status classify_git_failure(const GitOutput& output, std::string_view label);

// Whether a usable git (2.23 or newer) exists for the target; answers are reused for 60 s.
Status git_available(const std::optional<std::string>& distro);
// Forgets every cached availability answer (tests change PATH between checks).
void forget_git_availability();

// "2.45.1" → [2, 45, 1]; a piece that is not a number counts as 0.
std::vector<uint32_t> parse_git_version(std::string_view text);
// The version word of `git --version` output, cut to three pieces; "unknown" without one.
std::string git_version_text(std::string_view output);
// True when `found` is at least `min`, component by component.
bool version_at_least(std::string_view found, std::string_view min);

}  // namespace tavro::git
