// Command-line options, and --help / --version answered by the real binary without a display.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/startup_options.hpp"
#include "test_util.hpp"

using tavro::parse_startup_options;
using tavro::StartupOptions;

namespace {

struct Outcome {
    std::string out;
    int code = -1;
};

// Runs the binary with no display and a HOME of its own; answers standard output and the code.
Outcome run_binary(const std::string& args, const std::filesystem::path& home) {
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.string() +
                            "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CONFIG_HOME='" +
                            (home / "config").string() + "' XDG_CACHE_HOME='" +
                            (home / "cache").string() + "' '" + TAVRO_BINARY + "' " + args +
                            " 2>&1";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(StartupOptions, ReadsTheOptionsItKnows) {
    struct Case {
        std::vector<std::string> argv;
        bool help, version, headless;
        bool error;
    } cases[] = {
        {{"tavro"}, false, false, false, false},
        {{"tavro", "--help"}, true, false, false, false},
        {{"tavro", "-h"}, true, false, false, false},
        {{"tavro", "/tmp", "--version"}, false, true, false, false},
        {{"tavro", "-V"}, false, true, false, false},
        // Help is read even beside a malformed option, which is still reported.
        {{"tavro", "--loopback=x", "--help"}, true, false, false, true},
        {{"tavro", "--headless"}, false, false, true, true},
        {{"tavro", "--headless", "--loopback=0"}, false, false, true, false},
        {{"tavro", "--unknown"}, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        StartupOptions o;
        const auto bad = parse_startup_options(c.argv, o);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.headless, c.headless);
        EXPECT_EQ(bad.has_value(), c.error);
    }
}

TEST(StartupOptions, HelpAndVersionPrintAndExitWithoutADisplay) {
    const tavro::test::TempDir tmp;
    const auto home = tmp.path();

    const Outcome help = run_binary("--help", home);
    EXPECT_EQ(help.code, 0) << help.out;
    EXPECT_TRUE(help.out.starts_with("Usage: tavro [OPTION]... [DIRECTORY]\n")) << help.out;
    for (const char* word : {"__tavro_notify AGENT STATE", "DIRECTORY", "--loopback=PORT",
                             "--loopback-url-file=PATH", "--headless", "--version"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    // It names only what the window has.
    for (const char* missing : {"AI dock", "chat panel", "voice"}) {
        EXPECT_EQ(help.out.find(missing), std::string::npos) << missing;
    }

    const Outcome version = run_binary("/ --version --loopback=bad", home);
    EXPECT_EQ(version.code, 0) << version.out;
    EXPECT_EQ(version.out, std::string("tavro ") + TAVRO_VERSION + "\n");

    // Nothing was started: no log file, no data folder.
    EXPECT_TRUE(std::filesystem::is_empty(home));

    // Without --help a missing display is still an error (not a silent success).
    const Outcome plain = run_binary("", home);
    EXPECT_NE(plain.code, 0) << plain.out;
}
