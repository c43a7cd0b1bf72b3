#include "modules/pty/integration_plan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/text.hpp"
#include "modules/pty/integration_scripts.hpp"
#include "modules/pty/shell_init.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/wsl.hpp"

namespace tavro::pty {

namespace {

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

std::string dir_of(const PlanContext& c, const char* shell) {
    return c.integration_dir + "/" + shell;
}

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
    auto options =
        TRY(platform::wsl_spawn_options(distro, std::nullopt, {"sh", "-c", script, "sh", arg}));
    options.in = platform::Stdio::Pipe;
    platform::RunOptions run_options;
    run_options.input = std::string(input);
    auto out = TRY(platform::run(std::move(options), std::move(run_options)));
    if (!out.status.success()) {
        std::string err(text::trim(workspace::decode_child_output(out.err)));
        if (err.empty()) err = fmt::format("exit status {}", out.status.shell_code());
        return fail(err);
    }
    return {};
}

}  // namespace

IntegrationPlan bash_plan(const PlanContext& c) {
    const std::string dir = dir_of(c, "bash"), rc = dir + "/bashrc";
    IntegrationPlan plan;
    plan.dirs = {dir};
    // A WSL bash starts as a login shell inside: its script reads the login files itself.
    plan.files = {{rc, c.host == ShellHost::Wsl ? scripts::bashrc_wsl() : scripts::bashrc()}};
    plan.args = {"--rcfile", rc, "-i"};
    if (c.host == ShellHost::Wsl) plan.fallback_args = {"-i"};
    return plan;
}

IntegrationPlan zsh_plan(const PlanContext& c) {
    const std::string dir = dir_of(c, "zsh");
    IntegrationPlan plan;
    plan.dirs = {dir};
    const std::pair<const char*, std::string_view> files[] = {
        {".zshenv", scripts::zshenv()},
        {".zprofile", scripts::zprofile()},
        {".zshrc", scripts::zshrc()},
        {".zlogin", scripts::zlogin()},
    };
    for (const auto& [name, text] : files)
        plan.files.push_back({dir + "/" + name, std::string(text)});
    plan.env = {{"TAVRO_USER_ZDOTDIR", c.user_zdotdir}, {"ZDOTDIR", dir}};
    if (c.host == ShellHost::Wsl) plan.args = plan.fallback_args = {"-l"};
    return plan;
}

IntegrationPlan fish_plan(const PlanContext& c) {
    IntegrationPlan plan;
    if (c.host == ShellHost::Wsl) {
        // Read by every fish of the user there; inert unless TAVRO_TERMINAL is set.
        const std::string confd = c.home + "/.config/fish/conf.d";
        plan.dirs = {confd};
        plan.files = {{confd + "/tavro.fish", std::string(scripts::fish())}};
        plan.env = {{"fish_features", "no-mark-prompt"}};
        plan.args = {"-i", "-C", "functions -q __tavro_install_prompt; and __tavro_install_prompt"};
        plan.fallback_args = {"-i"};
        return plan;
    }
    // Sourced from --init-command, after the user's configuration, so nothing is written into
    // the user's own fish folders.
    const std::string dir = dir_of(c, "fish"), script = dir + "/tavro.fish";
    plan.dirs = {dir};
    plan.files = {{script, std::string(scripts::fish())}};
    plan.args = {"-i", "--init-command", "source " + fish_quote(script)};
    // fish's own prompt marks would come twice.
    std::string features = c.fish_features;
    if (features.find("no-mark-prompt") == std::string::npos) {
        features += features.empty() ? "no-mark-prompt" : ",no-mark-prompt";
    }
    plan.env = {{"fish_features", features}};
    return plan;
}

IntegrationPlan powershell_plan(const PlanContext& c) {
    const std::string dir = dir_of(c, "powershell"), profile = dir + "/profile.ps1";
    IntegrationPlan plan;
    plan.dirs = {dir};
    plan.files = {{profile, scripts::to_crlf(scripts::powershell())}};
    plan.args = {"-NoLogo", "-NoExit", "-ExecutionPolicy", "Bypass", "-File", profile};
    return plan;
}

Status install_local(const IntegrationPlan& plan) {
    for (const auto& dir : plan.dirs) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
        if (ec) return fail(fmt::format("create {}: {}", dir, os_error_text(ec)));
        // The scripts a shell runs are the user's alone (a folder left wider is narrowed).
        if (::mkdir(dir.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return fail(fmt::format("create {}: {}", dir, last_os_error_text()));
            struct stat st {};
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                (st.st_mode & 077) != 0) {
                (void)::chmod(dir.c_str(), st.st_mode & 0700);
            }
        }
    }
    for (const auto& file : plan.files) {
        if (auto w = write_if_changed(file.path, file.content); !w) return w;
    }
    return {};
}

Status install_wsl(const std::string& distro, const IntegrationPlan& plan) {
    for (const auto& dir : plan.dirs) {
        if (auto s = wsl_sh(distro, "mkdir -p -- \"$1\"", dir, {}); !s) {
            return fail(fmt::format("create {}: {}", dir, s.error()));
        }
    }
    for (const auto& file : plan.files) {
        if (auto s = wsl_sh(distro, kWslWriteScript, file.path, file.content); !s) {
            return fail(fmt::format("write {}: {}", file.path, s.error()));
        }
    }
    return {};
}

}  // namespace tavro::pty
