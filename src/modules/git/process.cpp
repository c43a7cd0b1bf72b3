/*
 * Builds git command lines, runs them as child processes and turns their status and output into
 * results. For a read, run_git and start_git_read take the same path: may_filter_worktree decides
 * whether configured_filters must first ask git for the repository's filters, read_only_args adds
 * the switches, and spawn_options makes the child from what git_command returns. A write goes
 * straight to run_as_given with its arguments untouched. The line routines sit on top of run_git.
 * The one state kept between calls is the availability cache, guarded by g_cache_mu and filled by
 * git_available.
 */
#include "modules/git/process.hpp"

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/text.hpp"
#include "modules/git/errors.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/process.hpp"
#include "platform/wsl.hpp"

namespace tavro::git {
namespace {

// A non-zero status, empty output and a blank first line all answer nothing, so a caller cannot
// tell them apart. Later lines are not looked at, even when the first is blank. A time-out or an
// error from run_git is passed on as an error.
Result<std::optional<std::string>> first_line(const RunTarget& target,
                                              const std::vector<std::string>& args) {
    auto out = TRY(run_git(target, Access::Read, args));
    if (out.timed_out) return error::timed_out("git command");
    if (out.status != 0) return std::optional<std::string>();
    const auto lines = split_lines(out.out);
    if (lines.empty()) return std::optional<std::string>();
    const auto line = text::trim(lines.front());
    if (line.empty()) return std::optional<std::string>();
    // The trimmed line is a view into storage that ends with this function, so it is copied into
    // its own string.
    return std::optional<std::string>(std::string(line));
}

// ---- availability cache ------------------------------------------------------------------

enum class Availability { Available, NotAvailable, TooOld };

// `version` is filled only when git ran and answered; it stays empty for NotAvailable. `at` comes
// from the steady clock, so setting the system time does not change an entry's age.
struct CacheEntry {
    Availability outcome;
    std::string version;
    std::chrono::steady_clock::time_point at;
};

// Guards g_cache. It is held for lookups and updates only, not while git runs.
std::mutex g_cache_mu;
std::map<std::string, CacheEntry> g_cache;
constexpr auto kCacheMaxAge = std::chrono::seconds(60);

// The caller must hold g_cache_mu. An entry of 59 s stays and one of 60 s goes, so whatever is
// left in the map afterwards is fresh enough to answer with.
void purge_stale(std::chrono::steady_clock::time_point now) {
    std::erase_if(g_cache, [&](const auto& kv) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - kv.second.at) >= kCacheMaxAge;
    });
}

// TooOld leaves the switch to reach the return below it, which is the one outcome that needs the
// stored version for its message.
Status outcome_status(const CacheEntry& e) {
    switch (e.outcome) {
        case Availability::Available:
            return {};
        case Availability::NotAvailable:
            return error::not_available();
        case Availability::TooOld:
            break;
    }
    return error::too_old(e.version);
}

}  // namespace

Result<GitCommand> git_command(const RunTarget& target, const std::vector<std::string>& args) {
    GitCommand cmd;
    if (!target.distro) {
        cmd.program = "git";
        cmd.args = args;
        if (!target.dir.empty()) cmd.cwd = target.dir;
        return cmd;
    }
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto wsl_args = platform::wsl_exec_args(*target.distro, target.dir, argv);
    if (!wsl_args) return error::command_failed("unsafe WSL distro name", *target.distro);
    cmd.program = platform::kWslProgram;
    cmd.args = std::move(*wsl_args);
    return cmd;
}

namespace {

// The child for git with exactly these arguments: argv only, the fixed environment, output on
// pipes.
Result<platform::SpawnOptions> spawn_options(const RunTarget& target,
                                             const std::vector<std::string>& args) {
    auto cmd = TRY(git_command(target, args));
    // Only PATH is searched: a "git" file in the repository is never what runs.
    const auto program = platform::find_program(cmd.program);
    // Reported with the system's text for ENOENT, so a missing program reads like any other
    // failure to start.
    if (!program) return error::spawn_failed(os_error_text(ENOENT));

    platform::SpawnOptions spawn;
    spawn.program = *program;
    spawn.args.reserve(cmd.args.size() + 1);
    // The first entry is argv[0], the plain program name, while `program` holds the path that was
    // found. The real arguments start at the second entry.
    spawn.args.push_back(cmd.program);
    spawn.args.insert(spawn.args.end(), cmd.args.begin(), cmd.args.end());
    if (cmd.cwd) spawn.cwd = *cmd.cwd;
    for (const auto& [name, value] : kGitEnvironment) spawn.env.emplace_back(name, value);
    spawn.in = platform::Stdio::Null;
    spawn.out = platform::Stdio::Pipe;
    spawn.err = platform::Stdio::Pipe;
    return spawn;
}

// Runs git with exactly these arguments.
Result<GitOutput> run_as_given(const RunTarget& target, const std::vector<std::string>& args,
                               int timeout_secs, std::string_view input, OutputTap on_out) {
    auto spawn = TRY(spawn_options(target, args));
    // spawn_options sets standard input to the null device; a pipe replaces it only when there is
    // something to feed. An empty `input` therefore counts as none.
    if (!input.empty()) spawn.in = platform::Stdio::Pipe;

    platform::RunOptions run;
    run.timeout = std::chrono::seconds(timeout_secs);
    run.cap = kOutputCap;
    run.input = std::string(input);
    run.on_out = std::move(on_out);
    auto done = platform::run(std::move(spawn), std::move(run));
    if (!done) return error::spawn_failed(done.error());

    GitOutput out;
    out.out = std::move(done->out);
    out.out_truncated = done->out_truncated;
    out.err = std::move(done->err);
    out.timed_out = done->timed_out;
    // After a time-out `status` stays absent, so comparing it with 0 or any other number fails and
    // no caller can take the run for a success.
    if (!out.timed_out) out.status = done->status.shell_code();
    return out;
}

// Where the subcommand sits in `args`: past git's own options ("-c" and "-C" take a value).
size_t subcommand_index(const std::vector<std::string>& args) {
    // For {"-c", "a=b", "status"} the answer is 2: "-c" skips itself and its value. Without a
    // subcommand the answer is args.size(), or one more when a trailing "-c" has no value, so
    // callers must check the range before indexing.
    size_t i = 0;
    while (i < args.size() && args[i].starts_with('-')) {
        if (args[i] == "-c" || args[i] == "-C") ++i;
        ++i;
    }
    return i;
}

// Subcommands that show changes, where an external diff program or a textconv driver runs.
bool shows_changes(std::string_view sub) {
    return sub == "diff" || sub == "show" || sub == "log" || sub == "diff-tree";
}

}  // namespace

// An unknown subcommand answers true, which costs one more git run but leaves no filter unnoticed.
// Add a name to the list only if that subcommand stays off working-tree files in every form.
// Arguments without a subcommand, such as {"--version"}, answer false.
bool may_filter_worktree(const std::vector<std::string>& args) {
    const size_t i = subcommand_index(args);
    if (i >= args.size()) return false;
    const std::string_view sub = args[i];
    // These only read objects, refs and configuration, never a working-tree file.
    for (const char* away : {"rev-parse", "symbolic-ref", "config", "branch", "worktree",
                             "check-ignore", "show", "log", "diff-tree", "rev-list"}) {
        if (sub == away) return false;
    }
    // Only the listing form of stash is exempt; the other forms can read or write working-tree
    // files.
    if (sub == "stash" && i + 1 < args.size() && args[i + 1] == "list") return false;
    return true;
}

Result<std::vector<std::string>> read_only_args(const std::vector<std::string>& args,
                                                const std::vector<std::string>& filters) {
    // With {"--literal-pathspecs", "status", "-s"} the result is the read-only options, the filter
    // overrides, "--literal-pathspecs", "status", "--ignore-submodules=dirty", "-s". The "-c"
    // pairs must precede the subcommand, because git takes them as its own options only there.
    std::vector<std::string> out(std::begin(kReadOnlyOptions), std::end(kReadOnlyOptions));
    for (const auto& name : filters) {
        // "-c" splits at the first '=': such a name would set some other key.
        if (name.find('=') != std::string::npos) {
            return error::command_failed(
                "git", fmt::format("the repository configures a filter that cannot be switched "
                                   "off for reading: {}",
                                   text::utf8_lossy(name)));
        }
        // Empty commands run nothing, and a filter that runs nothing must not fail the read.
        for (const char* var : {"clean=", "smudge=", "process=", "required=false"}) {
            // A filter "x" yields four pairs, the first being "-c" and "filter.x.clean=". Nothing
            // after the '=' sets the variable to an empty value, which overrides the one from the
            // configuration files.
            out.emplace_back("-c");
            out.push_back("filter." + name + "." + var);
        }
    }
    const size_t sub = subcommand_index(args);
    // The index can be one past the size (see subcommand_index), so it is clamped before it is
    // used as an iterator offset.
    out.insert(out.end(), args.begin(),
               args.begin() + static_cast<std::ptrdiff_t>(std::min(sub, args.size())));
    if (sub < args.size()) {
        out.push_back(args[sub]);
        // The added switches go directly behind the subcommand, ahead of the caller's arguments:
        // after a "--" among those, git would read them as paths.
        if (shows_changes(args[sub])) {
            out.emplace_back("--no-ext-diff");
            out.emplace_back("--no-textconv");
        }
        // A submodule's changed files are found by a git run inside it, under the submodule's
        // own configuration, whose filters are not known here: only its commit is compared.
        if (args[sub] == "status" || args[sub] == "diff") {
            out.emplace_back("--ignore-submodules=dirty");
        }
        out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(sub) + 1, args.end());
    }
    return out;
}

Result<std::vector<std::string>> configured_filters(const RunTarget& target) {
    // The options are put in by hand and the run goes through run_as_given, so this lookup does
    // not pass through run_git, which itself calls it.
    std::vector<std::string> args(std::begin(kReadOnlyOptions), std::end(kReadOnlyOptions));
    args.insert(args.end(),
                {"config", "-z", "--name-only", "--show-scope", "--get-regexp", "^filter\\."});
    auto out = TRY(run_as_given(target, args, kDefaultTimeoutSecs, {}, {}));
    // Before git 2.26 there are no scopes: every filter counts as the repository's.
    const bool scoped = out.timed_out || out.status != 129;
    // 129 is git's exit status for a usage error, here the unknown --show-scope. A time-out counts
    // as scoped, so it is not tried again and classify_git_failure reports it below.
    if (!scoped) {
        std::erase(args, std::string("--show-scope"));
        out = TRY(run_as_given(target, args, kDefaultTimeoutSecs, {}, {}));
    }
    std::vector<std::string> names;
    // git config exits with 1 when no key matches. This must be tested before
    // classify_git_failure, which would treat it as a failure.
    if (!out.timed_out && out.status == 1) return names;  // none defined
    if (auto ok = classify_git_failure(out, "git config failed"); !ok) return ok.take_error();
    // A cut list could lack a filter, which would then stay in force during the read, so the
    // lookup fails instead.
    if (out.out_truncated) return error::command_failed("git config failed", "too many filters");

    // With -z each item ends in a NUL: "local\0filter.x.clean\0" gives "local" and
    // "filter.x.clean". The items are views into out.out, which must stay unchanged until the loop
    // below is done.
    std::vector<std::string_view> items;
    for (std::string_view rest = out.out; !rest.empty();) {
        const size_t end = rest.find('\0');
        items.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // Scoped output comes in pairs of scope and key, so the key is the last item of each step. The
    // loop condition drops an incomplete pair at the end.
    const size_t step = scoped ? 2 : 1;
    for (size_t i = 0; i + step <= items.size(); i += step) {
        // The user's own configuration is trusted; the repository's files (and what they
        // include) are not, nor is a scope git may add later.
        if (scoped && (items[i] == "system" || items[i] == "global" || items[i] == "command")) {
            continue;
        }
        // "filter.<name>.<variable>"; the name may hold dots itself.
        const std::string_view key = items[i + step - 1];
        // The last dot ends the name: in "filter.a.b.clean" it is at 10, so the name is the 3
        // bytes from 7, "a.b". "filter.clean" has its last dot at 6 and names no filter, so it is
        // skipped.
        const size_t last = key.rfind('.');
        constexpr std::string_view kSection = "filter.";
        if (!key.starts_with(kSection) || last == std::string_view::npos ||
            last <= kSection.size()) {
            continue;
        }
        std::string name(key.substr(kSection.size(), last - kSection.size()));
        // One filter usually has several variables, such as clean and smudge, and each gives a
        // key; its name is kept once.
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

Result<GitOutput> run_git(const RunTarget& target, Access access,
                          const std::vector<std::string>& args, int timeout_secs,
                          std::string_view input, OutputTap on_out) {
    if (access == Access::Write) {
        return run_as_given(target, args, timeout_secs, input, std::move(on_out));
    }
    std::vector<std::string> filters;
    // The lookup is repeated for each such read, so a changed configuration is seen. Its runs have
    // their own limit of kDefaultTimeoutSecs, on top of `timeout_secs`.
    if (may_filter_worktree(args)) filters = TRY(configured_filters(target));
    const auto full = TRY(read_only_args(args, filters));
    return run_as_given(target, full, timeout_secs, input, std::move(on_out));
}

Result<platform::Child> start_git_read(const RunTarget& target,
                                       const std::vector<std::string>& args) {
    // Must prepare the arguments just as run_git does for a read; a change to one belongs in the
    // other. Only the filter lookup has a time limit here.
    std::vector<std::string> filters;
    if (may_filter_worktree(args)) filters = TRY(configured_filters(target));
    const auto full = TRY(read_only_args(args, filters));
    auto spawn = TRY(spawn_options(target, full));
    auto child = platform::spawn(std::move(spawn));
    if (!child) return error::spawn_failed(child.error());
    return std::move(*child);
}

Result<std::vector<std::string>> git_lines(const RunTarget& target,
                                           const std::vector<std::string>& args) {
    auto out = TRY(run_git(target, Access::Read, args));
    if (out.timed_out) return error::timed_out("git command");
    std::vector<std::string> lines;
    // A failed run and a run without output look the same to the caller; use run_git where the
    // difference matters.
    if (out.status != 0) return lines;
    for (auto line : split_lines(out.out)) lines.push_back(text::utf8_lossy(line));
    return lines;
}

Result<std::optional<std::string>> git_stdout_opt(const RunTarget& target,
                                                  const std::vector<std::string>& args) {
    auto line = TRY(first_line(target, args));
    if (line) *line = text::utf8_lossy(*line);
    return line;
}

Result<std::optional<std::string>> git_stdout_opt_bytes(const RunTarget& target,
                                                        const std::vector<std::string>& args) {
    return first_line(target, args);
}

Status classify_git_failure(const GitOutput& output, std::string_view label) {
    // Must come first: a timed-out run has no status, so it would otherwise fall through to the
    // text checks.
    if (output.timed_out) return error::timed_out(label);
    if (output.status == 0) return {};
    const std::string err = text::utf8_lossy(text::trim(output.err));
    const std::string out = text::utf8_lossy(text::trim(output.out));
    const std::string lowered = text::ascii_lower(err);
    // The needles are lower case because they are searched in the lowered text, and they match
    // git's English messages, which LC_ALL=C in kGitEnvironment asks for. They are tried before
    // the host key check, so a text with both counts as a login failure.
    for (const char* needle :
         {"could not read username", "could not read password", "authentication failed",
          "permission denied (publickey)", "invalid credentials"}) {
        if (lowered.find(needle) != std::string::npos) {
            const auto lines = split_lines(err);
            return error::auth_required(lines.empty() ? std::string_view() : lines.front());
        }
    }
    if (lowered.find("host key verification failed") != std::string::npos) {
        return error::host_key_verification();
    }
    if (!err.empty()) return error::command_failed(label, err);
    // Some failures are explained on standard output only, such as a commit with nothing to
    // commit.
    if (!out.empty()) return error::command_failed(label, out);
    return error::command_failed(label, "unknown git error");
}

// The result has at least one part: empty text gives [0], and "2..1" gives [2, 0, 1].
std::vector<uint32_t> parse_git_version(std::string_view text) {
    std::vector<uint32_t> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        std::string_view piece = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        parts.push_back(text::parse_unsigned<uint32_t>(piece, text::Plus::Allow).value_or(0));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::string git_version_text(std::string_view output) {
    const std::string decoded = text::utf8_lossy(output);
    std::string_view rest = text::trim(decoded);
    while (!rest.empty()) {
        size_t i = 0;
        while (i < rest.size() && !text::is_ascii_space(rest[i])) ++i;
        const std::string_view word = rest.substr(0, i);
        // The first word that starts with a digit is the version. "git version 2.45.1.windows.1"
        // skips two words and keeps three pieces of the third, "2.45.1"; a shorter "2.45" is kept
        // as it is.
        if (!word.empty() && word.front() >= '0' && word.front() <= '9') {
            std::string version;
            size_t start = 0;
            for (int piece = 0; piece < 3; ++piece) {
                const size_t dot = word.find('.', start);
                if (piece) version += '.';
                version += word.substr(start, dot == std::string_view::npos ? dot : dot - start);
                if (dot == std::string_view::npos) break;
                start = dot + 1;
            }
            return version;
        }
        while (i < rest.size() && text::is_ascii_space(rest[i])) ++i;
        rest.remove_prefix(i);
    }
    return "unknown";
}

bool version_at_least(std::string_view found, std::string_view min) {
    const auto have = parse_git_version(found);
    const auto need = parse_git_version(min);
    // Parts are compared as numbers: 2.9 is below 2.23 because 9 < 23, although "9" sorts after
    // "2" as text. A part missing from `found` counts as 0, and parts beyond those of `min` are
    // ignored. "unknown" parses to [0].
    for (size_t i = 0; i < need.size(); ++i) {
        const uint32_t h = i < have.size() ? have[i] : 0;
        if (h != need[i]) return h > need[i];
    }
    return true;
}

Status git_available(const std::optional<std::string>& distro) {
    // The prefix keeps a distribution that happens to be called "local" apart from this machine's
    // own entry.
    const std::string key = distro ? "wsl:" + *distro : "local";
    {
        std::lock_guard lock(g_cache_mu);
        purge_stale(std::chrono::steady_clock::now());
        if (auto it = g_cache.find(key); it != g_cache.end()) return outcome_status(it->second);
    }

    // NotAvailable stands unless git answers with status 0, so a failed start, a rejected
    // distribution name and a time-out end up the same. These answers are cached too, so a newly
    // installed git may go unnoticed for up to 60 s.
    CacheEntry entry{Availability::NotAvailable, {}, {}};
    auto out = run_git(RunTarget{distro, {}}, Access::Read, {"--version"}, kVersionTimeoutSecs);
    if (out && !out->timed_out && out->status == 0) {
        entry.version = git_version_text(out->out);
        entry.outcome = version_at_least(entry.version, error::kMinVersion)
                            ? Availability::Available
                            : Availability::TooOld;
    }

    // The lock was released while git ran, so another thread may have stored an answer for the
    // same key; the later one replaces it. The age counts from here, after the run, so a slow
    // check does not shorten the entry's life.
    std::lock_guard lock(g_cache_mu);
    entry.at = std::chrono::steady_clock::now();
    purge_stale(entry.at);
    g_cache.insert_or_assign(key, entry);
    return outcome_status(entry);
}

void forget_git_availability() {
    std::lock_guard lock(g_cache_mu);
    g_cache.clear();
}

}  // namespace tavro::git
