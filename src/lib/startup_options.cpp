/*
 * Turns the command line into a StartupOptions and holds the texts for help and version. The
 * parser fills `out` as it goes and returns the first error, so flags read before or after a
 * malformed value are set even when an error comes back. A caller must therefore look at help and
 * version before it acts on the error.
 */
#include "lib/startup_options.hpp"

#include "base/text.hpp"

namespace tavro {

std::optional<std::string> parse_startup_options(const std::vector<std::string>& argv,
                                                 StartupOptions& out) {
    std::optional<std::string> error;  // the first one; the rest is still read
    // Starts at 1 because argv[0] is the program's name. An argument that matches no branch, a
    // directory for instance, is passed over silently.
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version" || a == "-V") {
            out.version = true;
        } else if (a == "--headless") {
            out.headless = true;
        } else if (a.starts_with("--loopback=")) {
            // 11 is the length of "--loopback=". The '=' is part of the prefix, so
            // "--loopback-url-file=x" falls through to its own branch and a bare "--loopback" is
            // ignored.
            const std::string v = a.substr(11);
            const auto port = text::parse_unsigned<uint16_t>(v);
            if (!port) {
                if (!error) error = "invalid --loopback port: " + v;
                continue;
            }
            out.loopback_port = *port;
        } else if (a.starts_with("--loopback-url-file=")) {
            out.loopback_url_file = a.substr(20);
            if (out.loopback_url_file->empty() && !error) error = "empty --loopback-url-file";
        }
    }
    if (error) return error;
    // Checked after the loop so that the order of the two options does not matter, and after
    // `error` so that "--headless --loopback=x" reports the bad port and not a missing one.
    if (out.headless && !out.loopback_port) return std::string("--headless needs --loopback=PORT");
    return std::nullopt;
}

std::string usage_text(const std::string& program) {
    // An empty program name falls back to "tavro", so the usage lines still name a command.
    const std::string name = program.empty() ? "tavro" : program;
    return "Usage: " + name +
           " [OPTION]... [DIRECTORY]\n"
           "       " +
           name +
           " __tavro_notify AGENT STATE\n"
           "\n"
           "Tavro: terminals, an editor and git for working with command-line coding\n"
           "agents, in one window.\n"
           "\n"
           "  DIRECTORY                 the folder the first terminal opens in (the first\n"
           "                            argument that names a folder; others are ignored)\n"
           "\n"
           "Options:\n"
           "  --loopback=PORT           also serve the pages over HTTP on 127.0.0.1:PORT\n"
           "                            (0 picks a free port); every request needs the\n"
           "                            token of the page URL\n"
           "  --loopback-url-file=PATH  write that page URL, token included, to PATH (0600)\n"
           "  --headless                open no window, only serve the pages (needs --loopback)\n"
           "  -h, --help                print this help and exit\n"
           "  -V, --version             print the version and exit\n"
           "\n"
           "The notify verb:\n"
           "  __tavro_notify AGENT STATE\n"
           "                            run inside a Tavro terminal (TAVRO_TERMINAL set), tells\n"
           "                            that terminal that the coding agent AGENT is in STATE\n"
           "                            (started, working, attention, finished, exited); the\n"
           "                            agents' attention hooks call it. Always exits 0.\n";
}

std::string version_text() {
    return std::string("tavro ") + TAVRO_VERSION + "\n";
}

}  // namespace tavro
