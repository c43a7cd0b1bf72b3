#pragma once
// WSL distributions, reached through the wsl.exe program found on PATH.
#include <string>
#include <vector>

#include "base/json.hpp"

#include "base/result.hpp"
#include "platform/wsl.hpp"

namespace tavro::workspace {

struct WslDistro {
    std::string name;
    bool is_default = false;
    bool running = false;
};
// {"name","default","running"} in this order.
Json wsl_distro_to_json(const WslDistro& d);

inline constexpr const char* kInvalidDistroPath = "\\\\wsl.localhost\\__tavro_invalid_distro__";
inline constexpr const char* kWslNotAvailable = platform::kWslNotAvailable;

using platform::check_wsl_distro;  // "unsafe WSL distro name: {}"
using platform::is_safe_wsl_distro_name;
std::string wsl_unc_path(const std::string& distro, const std::string& text);

// Runs `wsl.exe -d D --exec program a b`; stdout decoded on success, trimmed decoded stderr
// as the error otherwise. The name is checked before anything starts.
Result<std::string> wsl_output(const std::string& distro, const std::string& program,
                               const std::string& a, const std::string& b);
Result<std::string> wsl_home_dir(const std::string& distro);
// Parses `wsl.exe --list --verbose` output (already decoded).
std::vector<WslDistro> parse_wsl_listing(const std::string& text);
// An empty list when wsl.exe is not found.
Result<std::vector<WslDistro>> list_wsl_distros();
// True when wsl.exe is found on PATH.
bool wsl_available();

}  // namespace tavro::workspace
