// The real program at start-up: the chat-turn folders (terminal snapshots among them) that an
// instance which crashed left behind are swept.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_util.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Startup, SweepsTurnFoldersACrashLeft) {
    tavro::test::TempDir dir;
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime / "app.tavro.desktop");
    // The XDG base directory rules want a runtime folder only its owner can enter, and the mode
    // from create_directories depends on the umask, so 0700 is set outright.
    chmod(runtime.c_str(), 0700);
    chmod((runtime / "app.tavro.desktop").c_str(), 0700);
    const fs::path stale = runtime / "app.tavro.desktop" / "turn-Crash1";
    tavro::test::write_file(stale / "terminal-snapshot.txt", "what the terminal showed");
    // Backdating comes after the snapshot is written, because creating a file inside the folder
    // would set its modification time back to now.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - 2h);

    tavro::platform::SpawnOptions spawn;
    spawn.program = TAVRO_BINARY;
    spawn.args = {TAVRO_BINARY, "--headless", "--loopback=0",
                  "--loopback-url-file=" + (dir / "url").string()};
    // Home and XDG folders point into the temporary directory, keeping the run apart from the
    // user's own settings and data.
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        spawn.env.emplace_back(v, (dir / "app" / v).string());
    }
    spawn.env.emplace_back("XDG_RUNTIME_DIR", runtime.string());
    spawn.out = tavro::platform::Stdio::Null;
    spawn.err = tavro::platform::Stdio::Null;
    auto app = tavro::platform::spawn(spawn);
    ASSERT_TRUE(app) << app.error();

    // The page address is written once start-up is done.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // An early exit of the child also ends the loop, so a failed start doesn't use up the full 60
    // seconds.
    while (tavro::test::read_file(dir / "url").empty() &&
           std::chrono::steady_clock::now() < deadline && !app->try_wait()) {
        std::this_thread::sleep_for(10ms);
    }
    // These checks don't abort the test, so the SIGTERM below is still sent when one fails.
    EXPECT_FALSE(tavro::test::read_file(dir / "url").empty()) << "the app did not start";
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(runtime / "app.tavro.desktop"));

    kill(app->pid(), SIGTERM);
    EXPECT_TRUE(app->wait_for(30s));
}
