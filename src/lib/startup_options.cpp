#include "lib/startup_options.hpp"

#include <charconv>

namespace tavro {

std::optional<std::string> parse_startup_options(const std::vector<std::string>& argv,
                                                 StartupOptions& out) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--headless") {
            out.headless = true;
        } else if (a.starts_with("--loopback=")) {
            const std::string v = a.substr(11);
            unsigned port = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || port > 65535) {
                return "invalid --loopback port: " + v;
            }
            out.loopback_port = static_cast<uint16_t>(port);
        } else if (a.starts_with("--loopback-url-file=")) {
            out.loopback_url_file = a.substr(20);
            if (out.loopback_url_file->empty()) return std::string("empty --loopback-url-file");
        }
    }
    if (out.headless && !out.loopback_port) return std::string("--headless needs --loopback=PORT");
    return std::nullopt;
}

}  // namespace tavro
