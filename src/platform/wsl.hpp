#pragma once
// WSL distributions, reached through the wsl.exe program found on PATH. Every run inside a
// distribution is built here, so no name reaches wsl.exe unchecked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::platform {

inline constexpr const char* kWslProgram = "wsl.exe";
inline constexpr const char* kWslNotAvailable = "WSL is not available: wsl.exe was not found";

// Letters, digits, space, '-', '.', '_'; no leading dot and no "..", at most 255 bytes.
bool is_safe_wsl_distro_name(std::string_view name);
// "unsafe WSL distro name: {}" for a name that is not safe.
Status check_wsl_distro(const std::string& name);

// The arguments after wsl.exe that run `argv` inside `distro`, in `cwd` when one is given:
// -d <distro> [--cd <cwd>] --exec <argv...>. Nothing for an unsafe name.
std::optional<std::vector<std::string>> wsl_exec_args(const std::string& distro,
                                                      const std::optional<std::string>& cwd,
                                                      const std::vector<std::string>& argv);

// The same as spawn options, wsl.exe found on PATH. Fails with check_wsl_distro's text, or
// kWslNotAvailable.
Result<SpawnOptions> wsl_spawn_options(const std::string& distro,
                                       const std::optional<std::string>& cwd,
                                       const std::vector<std::string>& argv);

}  // namespace tavro::platform
