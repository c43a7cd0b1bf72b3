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
#include "modules/pty/integration_scripts.hpp"
#include "modules/pty/shells.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/folders.hpp"

namespace tavro::pty {
namespace fs = std::filesystem;
using platform::SpawnOptions;

namespace {

auto logger() {
    return log::get("tavro_lib::modules::pty::shell_init");
}

auto wsl_logger() {
    return log::get("tavro_lib::modules::pty::shell_init::windows");
}

// Sets (or, with nothing, removes) a variable of the child, replacing an earlier change.
void set_env(SpawnOptions& command, const std::string& key, std::optional<std::string> value) {
    for (auto& [k, v] : command.env) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    command.env.emplace_back(key, std::move(value));
}

std::optional<std::string> app_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// en_US.UTF-8 is only there when the system generated it; C.UTF-8 always is.
const char* utf8_locale_name() {
    static const char* const name = [] {
        locale_t loc = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        if (!loc) return "C.UTF-8";
        freelocale(loc);
        return "en_US.UTF-8";
    }();
    return name;
}

// fish single quotes: only backslash and the quote itself need escaping.
std::string fish_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

std::string first_nonempty_line(std::string_view text, std::string_view fallback = {}) {
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) return std::string(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return std::string(fallback);
}

Status create_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("create {}: {}", dir.string(), os_error_text(ec)));
    return {};
}

std::string path_text(const fs::path& p) {
    return text::utf8_lossy(p.native());
}

// ---- local shells -------------------------------------------------------------------------

// The user's own zsh folder, handed to our .zshenv; never our folder itself (the app may
// have been started from one of its own terminals).
std::optional<std::string> user_zdotdir(const fs::path& ours) {
    const auto same = [&](const std::string& dir) {
        std::error_code ec;
        return fs::path(dir).lexically_normal() == ours.lexically_normal() ||
               fs::equivalent(dir, ours, ec);
    };
    if (auto z = app_env("ZDOTDIR"); z && !same(*z)) return z;
    if (auto z = app_env("TAVRO_USER_ZDOTDIR"); z && !same(*z)) return z;
    return std::nullopt;
}

Result<fs::path> integration_subdir(const char* name) {
    auto dir = integration_dir();
    if (!dir) return dir.take_error();
    fs::path sub = *dir / name;
    if (auto made = create_dir(sub); !made) return made.take_error();
    return sub;
}

Status setup_bash(SpawnOptions& command) {
    auto dir = integration_subdir("bash");
    if (!dir) return dir.take_error();
    const fs::path rc = *dir / "bashrc";
    if (auto w = write_if_changed(rc, scripts::bashrc()); !w) return w;
    command.args.insert(command.args.end(), {"--rcfile", rc.string(), "-i"});
    return {};
}

Status setup_zsh(SpawnOptions& command) {
    auto dir = integration_subdir("zsh");
    if (!dir) return dir.take_error();
    const std::pair<const char*, std::string_view> files[] = {
        {".zshenv", scripts::zshenv()},
        {".zprofile", scripts::zprofile()},
        {".zshrc", scripts::zshrc()},
        {".zlogin", scripts::zlogin()},
    };
    for (const auto& [name, text] : files) {
        if (auto w = write_if_changed(*dir / name, text); !w) return w;
    }
    set_env(command, "TAVRO_USER_ZDOTDIR", user_zdotdir(*dir));
    set_env(command, "ZDOTDIR", dir->string());
    return {};
}

// Sourced from --init-command, after the user's configuration, so nothing is written into
// the user's own fish folders.
Status setup_fish(SpawnOptions& command) {
    auto dir = integration_subdir("fish");
    if (!dir) return dir.take_error();
    const fs::path script = *dir / "tavro.fish";
    if (auto w = write_if_changed(script, scripts::fish()); !w) return w;
    command.args.insert(command.args.end(),
                        {"-i", "--init-command", "source " + fish_quote(script.string())});
    // fish's own prompt marks would come twice.
    std::string features = app_env("fish_features").value_or("");
    if (features.find("no-mark-prompt") == std::string::npos) {
        features += features.empty() ? "no-mark-prompt" : ",no-mark-prompt";
    }
    set_env(command, "fish_features", features);
    return {};
}

Status setup_powershell(SpawnOptions& command) {
    auto dir = integration_subdir("powershell");
    if (!dir) return dir.take_error();
    const fs::path profile = *dir / "profile.ps1";
    if (auto w = write_if_changed(profile, scripts::to_crlf(scripts::powershell())); !w) return w;
    command.args.insert(command.args.end(), {"-NoLogo", "-NoExit", "-ExecutionPolicy", "Bypass",
                                             "-File", profile.string()});
    return {};
}

SpawnOptions build_local(const std::optional<std::string>& cwd, bool blocks,
                         const std::optional<std::string>& shell) {
    fs::path shell_path;
    if (shell) {
        const fs::path wanted(std::string(text::trim(*shell)));
        std::error_code ec;
        if (!wanted.empty() && fs::is_regular_file(wanted, ec)) shell_path = wanted;
    }
    if (shell_path.empty()) shell_path = default_shell();

    SpawnOptions command;
    command.program = shell_path;
    command.args = {shell_path.string()};
    apply_terminal_env(command, cwd, blocks);

    const auto attempt = [&](Status (*setup)(SpawnOptions&), const char* what) {
        SpawnOptions trial = command;
        if (auto s = setup(trial); !s) {
            logger()->warn("{} shell integration disabled: {}", what, s.error());
            return;
        }
        command = std::move(trial);
    };
    switch (shell_kind(shell_path)) {
        case ShellKind::Bash:
            attempt(setup_bash, "bash");
            break;
        case ShellKind::Zsh:
            attempt(setup_zsh, "zsh");
            break;
        case ShellKind::Fish:
            attempt(setup_fish, "fish");
            break;
        case ShellKind::PowerShell:
            attempt(setup_powershell, "powershell");
            break;
        case ShellKind::Other:
            logger()->info("spawning {} without shell integration",
                           path_text(shell_path.filename()));
            break;
    }
    logger()->info("spawning local shell: {}", path_text(shell_path));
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

// Writes stdin to the file through a temporary sibling, leaving an equal file untouched.
constexpr const char* kWslWriteScript = R"__(t="$1.__tavro_tmp__.$$"
cat >"$t" || { rm -f "$t"; exit 1; }
if cmp -s "$t" "$1" 2>/dev/null; then
    rm -f "$t"
    exit 0
fi
mv -f "$t" "$1" || { rm -f "$t"; exit 1; }
)__";

// Runs a POSIX sh script inside the distribution with one argument and optional input.
Status wsl_sh(const std::string& distro, const char* script, const std::string& arg,
              std::string_view input) {
    const auto wsl = workspace::find_program("wsl.exe");
    if (!wsl) return fail(workspace::kWslNotAvailable);
    SpawnOptions options;
    options.program = *wsl;
    options.args = {"wsl.exe", "-d", distro, "--exec", "sh", "-c", script, "sh", arg};
    options.in = platform::Stdio::Pipe;
    platform::RunOptions run_options;
    run_options.input = std::string(input);
    auto out = platform::run(std::move(options), std::move(run_options));
    if (!out) return out.take_error();
    if (!out->status.success()) {
        std::string err(text::trim(workspace::decode_child_output(out->err)));
        if (err.empty()) err = fmt::format("exit status {}", out->status.shell_code());
        return fail(err);
    }
    return {};
}

Status wsl_create_dir(const std::string& distro, const std::string& dir) {
    if (auto s = wsl_sh(distro, "mkdir -p -- \"$1\"", dir, {}); !s) {
        return fail(fmt::format("create {}: {}", dir, s.error()));
    }
    return {};
}

Status wsl_write_if_changed(const std::string& distro, const std::string& path,
                            std::string_view bytes) {
    if (auto s = wsl_sh(distro, kWslWriteScript, path, bytes); !s) {
        return fail(fmt::format("write {}: {}", path, s.error()));
    }
    return {};
}

Result<std::string> wsl_home(const std::string& distro) {
    auto home = workspace::wsl_home_dir(distro);
    if (!home) return home.take_error();
    std::string h = *home;
    while (h.ends_with('/')) h.pop_back();
    return h;
}

// The folder `name` under the distribution user's ~/.cache/tavro/shell-integration, created.
Result<std::string> wsl_integration_dir(const std::string& distro, const char* name) {
    auto home = wsl_home(distro);
    if (!home) return home.take_error();
    std::string dir = fmt::format("{}/.cache/tavro/shell-integration/{}", *home, name);
    if (auto made = wsl_create_dir(distro, dir); !made) return made.take_error();
    return dir;
}

Status wsl_setup_zsh(const std::string& distro, std::string& dir) {
    auto d = wsl_integration_dir(distro, "zsh");
    if (!d) return d.take_error();
    const std::pair<const char*, std::string_view> files[] = {
        {".zshenv", scripts::zshenv()},
        {".zprofile", scripts::zprofile()},
        {".zshrc", scripts::zshrc()},
        {".zlogin", scripts::zlogin()},
    };
    for (const auto& [name, text] : files) {
        if (auto w = wsl_write_if_changed(distro, *d + "/" + name, text); !w) return w;
    }
    dir = *d;
    return {};
}

Status wsl_setup_bash(const std::string& distro, std::string& rc) {
    auto d = wsl_integration_dir(distro, "bash");
    if (!d) return d.take_error();
    std::string path = fmt::format("{}/bashrc", *d);
    if (auto w = wsl_write_if_changed(distro, path, scripts::bashrc_wsl()); !w) return w;
    rc = std::move(path);
    return {};
}

Status wsl_setup_fish(const std::string& distro) {
    auto home = wsl_home(distro);
    if (!home) return home.take_error();
    const std::string confd = fmt::format("{}/.config/fish/conf.d", *home);
    if (auto made = wsl_create_dir(distro, confd); !made) return made;
    return wsl_write_if_changed(distro, confd + "/tavro.fish", scripts::fish());
}

Result<SpawnOptions> build_wsl(const std::optional<std::string>& cwd, const std::string& distro,
                               bool blocks) {
    if (auto safe = workspace::check_wsl_distro(distro); !safe) return safe.take_error();
    auto probe = workspace::wsl_output(distro, "sh", "-c", kLoginShellProbe);
    if (!probe) return probe.take_error();
    const std::string shell = first_nonempty_line(*probe, "/bin/sh");
    const std::string base = shell.substr(shell.rfind('/') + 1);

    std::vector<std::string> tail;
    if (base == "zsh") {
        std::string dir;
        if (auto s = wsl_setup_zsh(distro, dir); !s) {
            wsl_logger()->warn("WSL zsh shell integration disabled for {}: {}", distro, s.error());
            tail = {shell, "-l"};
        } else {
            std::optional<std::string> user_dir;
            auto z = workspace::wsl_output(distro, shell, "-c", "printf %s \"${ZDOTDIR:-$HOME}\"");
            if (!z) {
                wsl_logger()->warn("WSL zsh ZDOTDIR probe failed for {}: {}", distro, z.error());
            } else if (auto line = first_nonempty_line(*z); !line.empty() && line != dir) {
                user_dir = std::move(line);
            }
            tail = {"env"};
            if (user_dir) tail.push_back("TAVRO_USER_ZDOTDIR=" + *user_dir);
            tail.insert(tail.end(), {"ZDOTDIR=" + dir, shell, "-l"});
        }
    } else if (base == "bash") {
        std::string rc;
        if (auto s = wsl_setup_bash(distro, rc); !s) {
            wsl_logger()->warn("WSL bash shell integration disabled for {}: {}", distro, s.error());
            tail = {shell, "-i"};
        } else {
            tail = {shell, "--rcfile", rc, "-i"};
        }
    } else if (base == "fish") {
        if (auto s = wsl_setup_fish(distro); !s) {
            wsl_logger()->warn("WSL fish shell integration disabled for {}: {}", distro, s.error());
            tail = {shell, "-i"};
        } else {
            tail = {"env", "fish_features=no-mark-prompt",
                    shell, "-i",
                    "-C",  "functions -q __tavro_install_prompt; and __tavro_install_prompt"};
        }
    } else {
        wsl_logger()->info("unsupported WSL shell '{}', spawning without integration", base);
        tail = {shell};
    }

    SpawnOptions command;
    const auto wsl = workspace::find_program("wsl.exe");
    if (!wsl) return fail(workspace::kWslNotAvailable);
    command.program = *wsl;
    command.args = {"wsl.exe", "-d", distro, "--cd", cwd && !cwd->empty() ? *cwd : "~", "--exec"};
    command.args.insert(command.args.end(), tail.begin(), tail.end());
    set_env(command, "TERM", "xterm-256color");
    set_env(command, "COLORTERM", "truecolor");
    set_env(command, "TAVRO_TERMINAL", "1");
    set_env(command, "TAVRO_BLOCKS", blocks ? std::optional<std::string>("1") : std::nullopt);
    // The scripts inside read TAVRO_TERMINAL and TAVRO_BLOCKS; wsl.exe passes on only the
    // variables WSLENV names.
    std::string shared = app_env("WSLENV").value_or("");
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
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* raw = std::getenv(name);
        if (!raw || !text::is_valid_utf8(raw)) continue;
        std::string upper(raw);
        for (auto& c : upper) {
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

    std::vector<fs::path> candidates;
    if (cwd && !cwd->empty()) candidates.emplace_back(*cwd);
    if (auto launch = workspace::cached_launch_dir()) candidates.push_back(*launch);
    if (auto home = platform::home_dir()) candidates.push_back(*home);
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) {
            logger()->info("pty cwd: {}", path_text(dir));
            command.cwd = dir;
            return;
        }
    }
    logger()->warn("pty cwd: no usable directory, inheriting from process");
    command.cwd.reset();
}

Result<fs::path> integration_dir() {
    const auto home = platform::home_dir();
    if (!home) return fail("could not resolve home dir");
    fs::path dir = *home / ".cache" / "tavro" / "shell-integration";
    if (auto made = create_dir(dir); !made) return made.take_error();
    return dir;
}

Status write_if_changed(const fs::path& path, std::string_view bytes) {
    if (const auto current = read_regular_file(path); current && *current == bytes) return {};
    // A unique temporary name: two app instances may write the same script at once.
    AtomicWriteOptions options;
    options.temp_prefix = path.filename().string() + ".__tavro_tmp__";
    options.mode = 0644;
    const auto failed = write_file_atomic(path, bytes, options);
    if (!failed) return {};
    const std::string err = os_error_text(failed->error);
    const std::string tmp = failed->temp.string();
    if (failed->step == AtomicWriteError::Step::Rename) {
        return fail(fmt::format("rename {} -> {}: {}", tmp, path.string(), err));
    }
    return fail(fmt::format("write {}: {}", tmp, err));
}

Result<SpawnOptions> build_pty_command(const std::optional<std::string>& cwd,
                                       const std::optional<std::string>& distro, bool blocks,
                                       const std::optional<std::string>& shell) {
    if (distro) return build_wsl(cwd, *distro, blocks);
    return build_local(cwd, blocks, shell);
}

}  // namespace tavro::pty
