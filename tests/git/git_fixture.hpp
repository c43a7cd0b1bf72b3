#pragma once
// Real repositories in temp folders, with git made hermetic: its own HOME, no system or
// global configuration, a fixed author, committer and date, "main" as the first branch.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/git/process.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

namespace tavro::test {

namespace fs = std::filesystem;

// Sets the variables in `env`, which puts them back as they were when it goes.
inline void hermetic_git_env(const fs::path& home, ScopedEnv& env) {
    fs::create_directories(home);
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", (home / ".config").string());
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    env.set("GIT_CONFIG_GLOBAL", "/dev/null");
    env.set("GIT_AUTHOR_NAME", "Ada Lovelace");
    env.set("GIT_AUTHOR_EMAIL", "ada@example.com");
    env.set("GIT_COMMITTER_NAME", "Ada Lovelace");
    env.set("GIT_COMMITTER_EMAIL", "ada@example.com");
    env.set("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z");
    env.set("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z");
    env.set("GIT_CONFIG_COUNT", "1");
    env.set("GIT_CONFIG_KEY_0", "init.defaultBranch");
    env.set("GIT_CONFIG_VALUE_0", "main");
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                          "GIT_CEILING_DIRECTORIES", "GIT_LITERAL_PATHSPECS"}) {
        env.set(v, std::nullopt);
    }
    git::forget_git_availability();
}

struct GitResult {
    int code = -1;
    std::string out, err;
};

// Runs the real git for a test's own set-up and checks.
inline GitResult run_git_in(const fs::path& dir, const std::vector<std::string>& args,
                            const std::string& input = {}) {
    platform::SpawnOptions o;
    const auto git = platform::find_program("git");
    EXPECT_TRUE(git.has_value()) << "git not found on PATH";
    if (!git) return {};
    o.program = *git;
    o.args = {"git"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = dir;
    if (!input.empty()) o.in = platform::Stdio::Pipe;
    platform::RunOptions r;
    r.input = input;
    r.timeout = std::chrono::seconds(60);
    auto done = platform::run(std::move(o), std::move(r));
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error());
    if (!done) return {};
    return {done->status.shell_code(), done->out, done->err};
}

class Repo {
  public:
    explicit Repo(fs::path dir, bool bare = false) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        if (bare) {
            git({"init", "-q", "--bare"});
        } else {
            git({"init", "-q"});
        }
    }

    const fs::path& dir() const { return dir_; }
    std::string path() const { return dir_.string(); }

    // Runs git and expects success; returns standard output.
    std::string git(const std::vector<std::string>& args) const {
        auto r = run_git_in(dir_, args);
        EXPECT_EQ(r.code, 0) << "git";
        if (r.code != 0) {
            std::string line;
            for (const auto& a : args) line += " " + a;
            ADD_FAILURE() << "git" << line << " failed: " << r.err << r.out;
        }
        return r.out;
    }
    GitResult try_git(const std::vector<std::string>& args) const { return run_git_in(dir_, args); }

    void write(const std::string& rel, const std::string& content) const {
        write_file(dir_ / rel, content);
    }
    std::string read(const std::string& rel) const { return read_file(dir_ / rel); }
    bool exists(const std::string& rel) const {
        std::error_code ec;
        return fs::symlink_status(dir_ / rel, ec).type() != fs::file_type::not_found;
    }

    // Writes the files, stages everything and commits.
    std::string commit(
        const std::string& message,
        std::initializer_list<std::pair<std::string, std::string>> files = {}) const {
        for (const auto& [rel, content] : files) write(rel, content);
        git({"add", "-A"});
        git({"commit", "-q", "--allow-empty", "-m", message});
        return head();
    }
    std::string head() const {
        auto out = git({"rev-parse", "HEAD"});
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

  private:
    fs::path dir_;
};

// Fails the test it belongs to when, as it goes, the environment or the working folder is not
// as it was when it came: the cases of a folder run one after another in one process.
class EnvironmentKept {
  public:
    EnvironmentKept() : vars_(variables()), cwd_(fs::current_path()) {}
    EnvironmentKept(const EnvironmentKept&) = delete;
    EnvironmentKept& operator=(const EnvironmentKept&) = delete;
    ~EnvironmentKept() {
        const auto now = variables();
        std::vector<std::string> changed;
        std::set_symmetric_difference(vars_.begin(), vars_.end(), now.begin(), now.end(),
                                      std::back_inserter(changed));
        for (const auto& v : changed) ADD_FAILURE() << "environment left changed: " << v;
        EXPECT_EQ(fs::current_path(), cwd_) << "working folder left changed";
    }

  private:
    static std::vector<std::string> variables() {
        std::vector<std::string> all;
        for (char** e = environ; *e != nullptr; ++e) all.emplace_back(*e);
        std::sort(all.begin(), all.end());
        return all;
    }
    std::vector<std::string> vars_;
    fs::path cwd_;
};

// A temp folder with a hermetic HOME, an App whose registry authorizes the folder, and a
// command caller. Every variable a test sets through `env_` (PATH included) is put back after
// it, and git's availability is asked afresh, so the cases can run one after another in one
// process.
class GitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_.path();
        hermetic_git_env(root_ / "home", env_);
        app_ = std::make_unique<App>(std::nullopt);
        fs::create_directories(work());
        ASSERT_TRUE(app_->registry.authorize_path(work()).ok());
    }
    void TearDown() override {
        app_.reset();
        git::forget_git_availability();
    }

    fs::path work() const { return root_ / "work"; }

    Answer call(const std::string& name, Json args) {
        return call_command(*app_, name, std::move(args));
    }
    // The reply of a call expected to succeed.
    Json ok(const std::string& name, Json args) {
        auto a = call(name, args);
        EXPECT_TRUE(a.ok) << name << " " << args.dump() << " -> " << a.value.dump();
        return a.value;
    }
    // The error text of a call expected to fail.
    std::string err(const std::string& name, Json args) {
        auto a = call(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args.dump() << " -> " << a.value.dump();
        return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
    }

    // A PATH with one folder holding only the given programs (links to the real ones).
    std::string path_with_only(std::initializer_list<const char*> programs) {
        const fs::path bin = root_ / "onlybin";
        fs::create_directories(bin);
        for (const char* p : programs) {
            if (auto real = platform::find_program(p)) {
                std::error_code ec;
                fs::create_symlink(*real, bin / p, ec);
            }
        }
        return bin.string();
    }

    // First, so that it checks after every other member has gone.
    EnvironmentKept kept_;
    ScopedEnv env_;
    TempDir tmp_;
    fs::path root_;
    std::unique_ptr<App> app_;
};

// A JSON object from key/value pairs, in order.
inline Json obj(std::initializer_list<std::pair<const char*, Json>> members) {
    Json j = Json::object();
    for (const auto& [k, v] : members) j[k] = v;
    return j;
}

}  // namespace tavro::test

// The git tests live beside the module they test and use the fixture by its short names.
namespace tavro::git::fixture {
using test::GitTest;
using test::obj;
using test::Repo;
namespace fs = std::filesystem;
}  // namespace tavro::git::fixture
