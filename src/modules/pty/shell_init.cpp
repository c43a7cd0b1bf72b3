/*
 * Turns a working directory, an optional WSL distribution, a block-mode flag and an optional shell
 * path into the SpawnOptions a terminal is started with. build_pty_command takes one of two
 * routes, a shell on this machine or one reached through wsl.exe. Both choose the shell first,
 * then install its integration files, and only after that success add the plan's variables and
 * arguments, so a failed install still yields a shell that can start. Changes to the child's
 * environment gather in command.env through set_env, where a key without a value means removal. On
 * the WSL route the plan's variables travel on the command line instead.
 */
#include "modules/pty/shell_init.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/pty/integration_plan.hpp"
#include "modules/pty/integration_scripts.hpp"
#include "modules/pty/pty_internal.hpp"
#include "modules/pty/shells.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/folders.hpp"
#include "platform/wsl.hpp"

namespace tavro::pty {
namespace fs = std::filesystem;
using platform::SpawnOptions;

namespace {

using internal::shell_init_log;

auto wsl_logger() {
    return log::get("tavro_lib::modules::pty::shell_init::windows");
}

// Sets (or, with nothing, removes) a variable of the child, replacing an earlier change.
void set_env(SpawnOptions& command, const std::string& key, std::optional<std::string> value) {
    // The search keeps one entry per key, so the last call for a key wins. The order of the
    // callers therefore matters: what an integration plan sets replaces what apply_terminal_env
    // set before it.
    for (auto& [k, v] : command.env) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    command.env.emplace_back(key, std::move(value));
}

// A variable that is set but empty counts as unset here, so callers handle one case instead of
// two.
std::optional<std::string> app_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// en_US.UTF-8 is only there when the system generated it; C.UTF-8 always is.
const char* utf8_locale_name() {
    // The lambda runs once, on the first call, and its answer is kept for the life of the process.
    // newlocale returns null when the system lacks the locale, which makes it a test that leaves
    // the app's own locale alone.
    static const char* const name = [] {
        locale_t loc = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        if (!loc) return "C.UTF-8";
        freelocale(loc);
        return "en_US.UTF-8";
    }();
    return name;
}

// Skips blank lines and trims the one it returns: "\n  /bin/zsh \n" gives "/bin/zsh". Text with
// nothing but blanks gives the fallback.
std::string first_nonempty_line(std::string_view text, std::string_view fallback = {}) {
    for (const auto line : text::split_lines(text)) {
        const auto trimmed = text::trim(line);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(fallback);
}

// A path may hold bytes that are not UTF-8. The result is meant for messages; it may no longer
// name the same file.
std::string path_text(const fs::path& p) {
    return text::utf8_lossy(p.native());
}

// ---- local shells -------------------------------------------------------------------------

// The user's own zsh folder, handed to our .zshenv; never our folder itself (the app may
// have been started from one of its own terminals).
std::optional<std::string> user_zdotdir(const fs::path& ours) {
    // The comparison by text also works when a folder does not exist and sees through spellings
    // such as "a/./b". fs::equivalent adds links to the same folder, and reports an error as false
    // through ec instead of throwing.
    const auto same = [&](const std::string& dir) {
        std::error_code ec;
        return fs::path(dir).lexically_normal() == ours.lexically_normal() ||
               fs::equivalent(dir, ours, ec);
    };
    // When ZDOTDIR already points at our folder, the second variable is tried, under the same
    // test. With neither usable the plan is told of no user folder.
    if (auto z = app_env("ZDOTDIR"); z && !same(*z)) return z;
    if (auto z = app_env("TAVRO_USER_ZDOTDIR"); z && !same(*z)) return z;
    return std::nullopt;
}

const char* shell_name(ShellKind kind) {
    switch (kind) {
        case ShellKind::Bash:
            return "bash";
        case ShellKind::Zsh:
            return "zsh";
        case ShellKind::Fish:
            return "fish";
        case ShellKind::PowerShell:
            return "powershell";
        case ShellKind::Other:
            break;
    }
    return "other";
}

// The integration of a shell on this machine, decided before anything is written.
IntegrationPlan local_plan(ShellKind kind, const PlanContext& c) {
    // PowerShell and Other share the return after the switch, but build_local never asks for a
    // plan for Other.
    switch (kind) {
        case ShellKind::Bash:
            return bash_plan(c);
        case ShellKind::Zsh:
            return zsh_plan(c);
        case ShellKind::Fish:
            return fish_plan(c);
        case ShellKind::PowerShell:
        case ShellKind::Other:
            break;
    }
    return powershell_plan(c);
}

// A folder of this user's alone (0700): made so, or narrowed when it was wider. Others must not
// read or replace the scripts a shell runs.
Status make_private_dir(const fs::path& dir) {
    // Only the parents are made here, with the default mode. The folder itself is left to mkdir,
    // so that it is closed to others from the moment it exists.
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(fmt::format("create {}: {}", path_text(dir), os_error_text(ec)));
    // An existing entry is not an error yet; the checks that follow decide whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("create {}: {}", path_text(dir), last_os_error_text()));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return fail(fmt::format("create {}: {}", path_text(dir), last_os_error_text()));
    // mkdir reports EEXIST for a plain file too, so the type has to be checked.
    if (!S_ISDIR(st.st_mode))
        return fail(fmt::format("create {}: {}", path_text(dir), os_error_text(ENOTDIR)));
    if (st.st_uid != ::geteuid())
        return fail(fmt::format("{} belongs to another user", path_text(dir)));
    // For a folder with mode 0755 the test gives 0755 & 077 = 055, so it is narrowed to 0755 &
    // 0700 = 0700. The owner's bits are kept as they were, and a folder already at 0700 is not
    // touched.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        return fail(fmt::format("narrow {}: {}", path_text(dir), last_os_error_text()));
    return {};
}

// Writes the shell's files under $XDG_CACHE_HOME/tavro/shell-integration (~/.cache when unset)
// and adds what the shell needs to find them; the command is left as it was on failure.
Status install_local_integration(ShellKind kind, SpawnOptions& command) {
    const auto home = platform::home_dir();
    if (!home) return fail("could not resolve home dir");
    const auto cache = platform::cache_home();
    if (!cache) return fail("could not resolve the cache folder");
    const fs::path ours = *cache / "tavro", dir = ours / "shell-integration";
    // The outer folder goes first. If the inner one came first, create_directories would make the
    // outer one as a mere parent, with the default mode.
    TRY(make_private_dir(ours));
    TRY(make_private_dir(dir));
    PlanContext c;
    c.home = home->string();
    c.integration_dir = dir.string();
    c.fish_features = app_env("fish_features").value_or("");
    IntegrationPlan plan = local_plan(kind, c);
    // Everything that can fail lies before the first change to command, which is what lets
    // build_local carry on with it after an error.
    if (auto installed = install_local(plan); !installed) return installed;
    // fs::equivalent can only match folders that exist, so the user's folder is looked up after
    // the install. The rebuilt plan supplies the variables and arguments; the files on disk come
    // from the first one.
    if (kind == ShellKind::Zsh) {
        c.user_zdotdir = user_zdotdir(fs::path(c.integration_dir) / "zsh");
        plan = zsh_plan(c);
    }
    // A plan entry without a value removes that variable from the child.
    for (auto& [key, value] : plan.env) set_env(command, key, value);
    command.args.insert(command.args.end(), plan.args.begin(), plan.args.end());
    return {};
}

SpawnOptions build_local(const std::optional<std::string>& cwd, bool blocks,
                         const std::optional<std::string>& shell) {
    fs::path shell_path;
    // An override that is blank or is not a regular file is passed over, and the default shell is
    // used in its place.
    if (shell) {
        const fs::path wanted(std::string(text::trim(*shell)));
        std::error_code ec;
        if (!wanted.empty() && fs::is_regular_file(wanted, ec)) shell_path = wanted;
    }
    if (shell_path.empty()) shell_path = default_shell();

    SpawnOptions command;
    command.program = shell_path;
    // The first argument is the program's own name as the child sees it; the plan's arguments are
    // appended behind it.
    command.args = {shell_path.string()};
    // Must come before the integration, so that a plan can replace one of these variables.
    apply_terminal_env(command, cwd, blocks);

    const ShellKind kind = shell_kind(shell_path);
    // The install runs inside the else-if condition. Its success needs no branch, and its failure
    // costs only the integration, since command is then unchanged.
    if (kind == ShellKind::Other) {
        shell_init_log()->info("spawning {} without shell integration",
                               path_text(shell_path.filename()));
    } else if (auto installed = install_local_integration(kind, command); !installed) {
        shell_init_log()->warn("{} shell integration disabled: {}", shell_name(kind),
                               installed.error());
    }
    shell_init_log()->info("spawning local shell: {}", path_text(shell_path));
    return command;
}

// ---- WSL shells ---------------------------------------------------------------------------
// Files inside a distribution are written through wsl.exe itself: there is no share of the
// distribution's file system on this side.

// The distribution user's login shell, found without starting it.
constexpr const char* kLoginShellProbe = R"__(uid=$(id -u 2>/dev/null) || uid=
entry=
if [ -n "$uid" ] && command -v getent >/dev/null 2>&1; then
    entry=$(getent passwd "$uid" 2>/dev/null) || entry=
fi
if [ -z "$entry" ] && [ -n "$uid" ] && [ -r /etc/passwd ]; then
    while IFS=: read -r name pw id rest; do
        if [ "$id" = "$uid" ]; then
            entry="$name:$pw:$id:$rest"
            break
        fi
    done </etc/passwd
fi
shell=${entry##*:}
[ -n "$shell" ] || shell=${SHELL-}
[ -n "$shell" ] || shell=/bin/sh
printf %s "$shell"
)__";

// Trailing slashes go so that a path can be appended with its own slash: "/root/" becomes "/root".
// A home of "/" becomes empty, and the appended "/.cache" is still absolute.
Result<std::string> wsl_home(const std::string& distro) {
    auto home = workspace::wsl_home_dir(distro);
    if (!home) return home.take_error();
    std::string h = *home;
    while (h.ends_with('/')) h.pop_back();
    return h;
}

// The integration of a shell inside the distribution, decided before anything is written;
// nothing for a shell without one.
std::optional<IntegrationPlan> wsl_plan(const std::string& base, const PlanContext& c) {
    // The choice depends on base alone and not on the context, so a call with an empty context
    // tells whether a shell has an integration at all.
    if (base == "bash") return bash_plan(c);
    if (base == "zsh") return zsh_plan(c);
    if (base == "fish") return fish_plan(c);
    return std::nullopt;
}

// Writes the shell's files in the distribution; the plan that was installed.
Result<IntegrationPlan> install_wsl_integration(const std::string& distro, const std::string& shell,
                                                const std::string& base) {
    PlanContext c;
    c.host = ShellHost::Wsl;
    c.home = TRY(wsl_home(distro));
    c.integration_dir = c.home + "/.cache/tavro/shell-integration";
    // Dereferenced without a check: the caller must pass a base that wsl_plan knows. build_wsl
    // makes sure of it with its bare plan.
    IntegrationPlan plan = *wsl_plan(base, c);
    if (auto installed = install_wsl(distro, plan); !installed) return installed.take_error();
    if (base == "zsh") {
        const std::string dir = c.integration_dir + "/zsh";
        // zsh reads the user's .zshenv even with -c, so a ZDOTDIR set there is seen; without one
        // the answer is the home folder. A failed probe only logs a warning, and the plan already
        // installed is returned.
        auto z = workspace::wsl_output(distro, shell, "-c", "printf %s \"${ZDOTDIR:-$HOME}\"");
        if (!z) {
            wsl_logger()->warn("WSL zsh ZDOTDIR probe failed for {}: {}", distro, z.error());
        } else if (auto line = first_nonempty_line(*z); !line.empty() && line != dir) {
            // Reached only for a folder other than our own. As on the local route, the plan is
            // rebuilt after the install and the files are not written again.
            c.user_zdotdir = std::move(line);
            plan = zsh_plan(c);
        }
    }
    return plan;
}

Result<SpawnOptions> build_wsl(const std::optional<std::string>& cwd, const std::string& distro,
                               bool blocks) {
    // The name is checked before the first command is run with it.
    if (auto safe = workspace::check_wsl_distro(distro); !safe) return safe.take_error();
    // The probe takes the user's passwd entry from getent or else /etc/passwd, and keeps what
    // follows the last colon: "u:x:1000:1000::/home/u:/bin/zsh" gives "/bin/zsh". If that is empty
    // it tries $SHELL, then /bin/sh.
    auto probe = workspace::wsl_output(distro, "sh", "-c", kLoginShellProbe);
    if (!probe) return probe.take_error();
    const std::string shell = first_nonempty_line(*probe, "/bin/sh");
    // "/usr/bin/zsh" gives "zsh". Without a slash rfind returns npos, and npos + 1 wraps to 0, so
    // the whole string is kept.
    const std::string base = shell.substr(shell.rfind('/') + 1);

    // wsl.exe passes on only what WSLENV names: the shell's variables go through env.
    std::vector<std::string> tail = {shell};
    // This plan knows no folders and is never installed. It shows whether the shell is supported
    // and holds the fallback arguments used when the install fails.
    PlanContext bare;
    bare.host = ShellHost::Wsl;
    if (const auto plain = wsl_plan(base, bare); !plain) {
        wsl_logger()->info("unsupported WSL shell '{}', spawning without integration", base);
    } else if (auto plan = install_wsl_integration(distro, shell, base); !plan) {
        wsl_logger()->warn("WSL {} shell integration disabled for {}: {}", base, distro,
                           plan.error());
        tail.insert(tail.end(), plain->fallback_args.begin(), plain->fallback_args.end());
    } else {
        std::vector<std::string> env;
        // Only entries with a value become KEY=VALUE words; an entry without one adds nothing to
        // the command line.
        for (const auto& [key, value] : plan->env) {
            if (value) env.push_back(key + "=" + *value);
        }
        if (!env.empty()) {
            // The order is fixed by env: first the assignments, then the program, then its
            // arguments, as in env KEY=VALUE /usr/bin/zsh followed by the plan's arguments.
            tail = {"env"};
            tail.insert(tail.end(), env.begin(), env.end());
            tail.push_back(shell);
        }
        tail.insert(tail.end(), plan->args.begin(), plan->args.end());
    }

    // Without a directory the shell starts in "~", the home inside the distribution.
    auto command =
        TRY(platform::wsl_spawn_options(distro, cwd && !cwd->empty() ? *cwd : "~", tail));
    // These are set one by one because apply_terminal_env would also choose a working directory
    // from the folders on this side.
    set_env(command, "TERM", "xterm-256color");
    set_env(command, "COLORTERM", "truecolor");
    set_env(command, "TAVRO_TERMINAL", "1");
    set_env(command, "TAVRO_BLOCKS", blocks ? std::optional<std::string>("1") : std::nullopt);
    // The scripts inside read TAVRO_TERMINAL and TAVRO_BLOCKS; wsl.exe passes on only the
    // variables WSLENV names.
    std::string shared = app_env("WSLENV").value_or("");
    // The list is separated by colons and what the user had stays in front: "FOO/p" becomes
    // "FOO/p:TAVRO_TERMINAL/u:TAVRO_BLOCKS/u". The /u flag passes a variable from Windows into WSL
    // only.
    for (const char* name : {"TAVRO_TERMINAL/u", "TAVRO_BLOCKS/u"}) {
        if (!shared.empty()) shared += ':';
        shared += name;
    }
    set_env(command, "WSLENV", shared);
    ensure_utf8_locale(command);
    wsl_logger()->info("spawning WSL shell: {} ({})", distro, shell);
    return command;
}

}  // namespace

void ensure_utf8_locale(SpawnOptions& command) {
    // The first variable that names UTF-8 ends the function with the command unchanged. Unset
    // values and values that are not valid UTF-8 are skipped.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* raw = std::getenv(name);
        if (!raw || !text::is_valid_utf8(raw)) continue;
        std::string upper(raw);
        for (auto& c : upper) {
            // Only ASCII letters are raised, which is independent of the current locale.
            // "de_DE.utf8" becomes "DE_DE.UTF8" and matches the spelling without the hyphen.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos) {
            return;
        }
    }
    set_env(command, "LANG", utf8_locale_name());
}

void apply_terminal_env(SpawnOptions& command, const std::optional<std::string>& cwd, bool blocks) {
    set_env(command, "TERM", "xterm-256color");
    set_env(command, "COLORTERM", "truecolor");
    set_env(command, "TAVRO_TERMINAL", "1");
    // Also removes a value inherited from the app's own environment.
    set_env(command, "TAVRO_BLOCKS", blocks ? std::optional<std::string>("1") : std::nullopt);
    ensure_utf8_locale(command);

    // Candidates are listed in order of preference and the first that is a directory now wins, so
    // a working directory deleted in the meantime leads to the next one instead of a failed start.
    std::vector<fs::path> candidates;
    if (cwd && !cwd->empty()) candidates.emplace_back(*cwd);
    if (auto launch = workspace::cached_launch_dir()) candidates.push_back(*launch);
    if (auto home = platform::home_dir()) candidates.push_back(*home);
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) {
            shell_init_log()->info("pty cwd: {}", path_text(dir));
            command.cwd = dir;
            return;
        }
    }
    shell_init_log()->warn("pty cwd: no usable directory, inheriting from process");
    // With no directory set, the child starts in the app's current one.
    command.cwd.reset();
}

Status write_if_changed(const fs::path& path, std::string_view bytes) {
    // A file that is missing or cannot be read counts as different and goes on to the write.
    if (const auto current = read_regular_file(path); current && *current == bytes) return {};
    // A unique temporary name: two app instances may write the same script at once.
    AtomicWriteOptions options;
    options.temp_prefix = path.filename().string() + ".__tavro_tmp__";
    options.mode = 0644;
    // The result holds a value only on failure, so an empty one is success.
    const auto failed = write_file_atomic(path, bytes, options);
    if (!failed) return {};
    const std::string err = os_error_text(failed->error);
    const std::string tmp = failed->temp.string();
    // A failed rename names both paths, since the temporary file had been written by then; any
    // other step concerns the temporary file alone.
    if (failed->step == AtomicWriteError::Step::Rename) {
        return fail(fmt::format("rename {} -> {}: {}", tmp, path.string(), err));
    }
    return fail(fmt::format("write {}: {}", tmp, err));
}

Result<SpawnOptions> build_pty_command(const std::optional<std::string>& cwd,
                                       const std::optional<std::string>& distro, bool blocks,
                                       const std::optional<std::string>& shell) {
    // A distribution decides its own shell, so the override is not used on that route. Only that
    // route can return an error; the local one always produces a command.
    if (distro) return build_wsl(cwd, *distro, blocks);
    return build_local(cwd, blocks, shell);
}

}  // namespace tavro::pty
