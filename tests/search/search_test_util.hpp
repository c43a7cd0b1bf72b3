#pragma once
// Trees and git repositories for the search tests.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

namespace tavro::test {

// Gives git and the ignore engine one private, known configuration: a home of their own, no
// system file, no XDG folder. `env` puts the variables back when it goes.
inline void private_git_config(const std::filesystem::path& home, ScopedEnv& env) {
    std::filesystem::create_directories(home);
    env.set("HOME", home.string());
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("GIT_CONFIG_GLOBAL", std::nullopt);
    env.set("GIT_DIR", std::nullopt);
}

// A temporary folder whose "home" is git's private one (`private_git_config`) while it lasts.
struct PrivateGitTemp : TempDir {
    ScopedEnv env;
    PrivateGitTemp() { private_git_config(*this / "home", env); }
};

// Runs git in `dir`; standard output, or a test failure.
inline std::string git(const std::filesystem::path& dir, std::vector<std::string> args,
                       std::string input = {}, bool allow_status_1 = false) {
    const auto program = platform::find_program("git");
    EXPECT_TRUE(program) << "git not found";
    if (!program) return {};
    platform::SpawnOptions spawn;
    spawn.program = *program;
    spawn.args = {"git"};
    for (auto& a : args) spawn.args.push_back(std::move(a));
    spawn.cwd = dir;
    spawn.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"LANG", "C"}};
    spawn.in = platform::Stdio::Pipe;
    platform::RunOptions run;
    run.input = std::move(input);
    run.timeout = std::chrono::seconds(60);
    auto out = platform::run(std::move(spawn), std::move(run));
    EXPECT_TRUE(out) << (out ? "" : out.error());
    if (!out) return {};
    const bool ok = out->status.success() || (allow_status_1 && out->status.code == 1);
    EXPECT_TRUE(ok) << "git failed: " << out->err;
    return out->out;
}

inline void git_init(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
}

}  // namespace tavro::test
