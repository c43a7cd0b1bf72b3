#pragma once
// The operating system as the pages see it, gathered once.
//
// Commands:
//   plugin:os|platform -> "linux"      plugin:os|os_type -> "linux"
//   plugin:os|family -> "unix"         plugin:os|arch -> "x86_64" (or "aarch64", ...)
//   plugin:os|version -> the distribution's VERSION_ID ("12"), else the kernel release
//   plugin:os|exe_extension -> ""      plugin:os|locale -> "en-US" or null
#include <optional>
#include <string>

#include "base/json.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

struct OsInfo {
    std::string platform;
    std::string os_type;
    std::string family;
    std::string arch;
    std::string version;
    std::string exe_extension;
    std::string eol;
};

const OsInfo& os_info();

// The object the window shell places in every page before its scripts run:
// {platform, os_type, family, arch, version, exe_extension, eol}.
Json os_page_values();

// A BCP 47 tag from a POSIX locale name ("de_DE.UTF-8@euro" -> "de-DE"); nothing for "C",
// "POSIX" or an empty name.
std::optional<std::string> locale_tag(const std::string& posix_locale);

void add_os_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
