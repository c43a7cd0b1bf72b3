#pragma once
// Options of the command line that are not the launch directory (they all begin with '-').
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct StartupOptions {
    std::optional<uint16_t> loopback_port;         // --loopback=PORT (0: any free port)
    std::optional<std::string> loopback_url_file;  // --loopback-url-file=PATH
    bool headless = false;                         // --headless: no window
    bool help = false;                             // -h, --help: print the usage and exit
    bool version = false;                          // -V, --version: print the version and exit
};

// Unknown options are ignored; a malformed value is an error text. --help and --version are
// read even when another option is malformed (they win over it).
std::optional<std::string> parse_startup_options(const std::vector<std::string>& argv,
                                                 StartupOptions& out);

// What --help prints; `program` is the name the user typed.
std::string usage_text(const std::string& program);

// What --version prints.
std::string version_text();

}  // namespace tavro
