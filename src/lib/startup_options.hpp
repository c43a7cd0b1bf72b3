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
};

// Unknown options are ignored; a malformed value is an error text.
std::optional<std::string> parse_startup_options(const std::vector<std::string>& argv,
                                                 StartupOptions& out);

}  // namespace tavro
