/*
 * Builds the command line that runs a program inside a WSL distribution. The distro name is
 * checked before it becomes an argument, and the spawn options combine that check, the program
 * lookup and the argument list.
 */
#include "platform/wsl.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavro::platform {

bool is_safe_wsl_distro_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.front() == '.') return false;  // also covers "." and ".."
    if (name.find("..") != std::string_view::npos) return false;
    // Spelled-out ASCII ranges do not depend on the locale, and they refuse every byte of a
    // non-ASCII letter.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-' || c == '.' || c == '_';
    });
}

Status check_wsl_distro(const std::string& name) {
    if (is_safe_wsl_distro_name(name)) return {};
    return fail(fmt::format("unsafe WSL distro name: {}", name));
}

std::optional<std::vector<std::string>> wsl_exec_args(const std::string& distro,
                                                      const std::optional<std::string>& cwd,
                                                      const std::vector<std::string>& argv) {
    if (!is_safe_wsl_distro_name(distro)) return std::nullopt;
    std::vector<std::string> args = {"-d", distro};
    if (cwd && !cwd->empty()) {
        args.push_back("--cd");
        args.push_back(*cwd);
    }
    // What follows --exec belongs to the command, so -d and --cd have to come first.
    args.push_back("--exec");
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

Result<SpawnOptions> wsl_spawn_options(const std::string& distro,
                                       const std::optional<std::string>& cwd,
                                       const std::vector<std::string>& argv) {
    if (auto safe = check_wsl_distro(distro); !safe) return safe.take_error();
    const auto wsl = find_program(kWslProgram);
    if (!wsl) return fail(kWslNotAvailable);
    SpawnOptions options;
    options.program = *wsl;
    // The optional holds a value here, because check_wsl_distro applied the same name test.
    auto args = *wsl_exec_args(distro, cwd, argv);
    options.args = {kWslProgram};
    // Distro "Ubuntu", cwd "/tmp" and argv {"ls"} give kWslProgram, -d, Ubuntu, --cd, /tmp,
    // --exec, ls.
    options.args.insert(options.args.end(), args.begin(), args.end());
    return options;
}

}  // namespace tavro::platform
