// git_panel_snapshot through the dispatcher against `git status --porcelain=v2 -z
// --untracked-files=all` run alone, on the repository given as the argument. Runs alternate,
// so both see the same caches; prints the medians and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "lib/app.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "results.hpp"

using tavro::Json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 15;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool snapshot(tavro::App& app, const std::string& repo, size_t& files) {
    std::promise<std::pair<bool, std::string>> done;
    auto future = done.get_future();
    auto c = std::make_shared<tavro::Call>();
    c->name = "git_panel_snapshot";
    c->payload.json = Json{{"cwd", repo}};
    c->reply = std::make_shared<tavro::Reply>([&done](bool ok, std::string text) {
        done.set_value({ok, std::move(text)});
    });
    app.dispatcher.dispatch(std::move(c));
    auto [ok, text] = future.get();
    if (!ok) {
        std::fprintf(stderr, "git_panel_snapshot failed: %s\n", text.c_str());
        return false;
    }
    files = Json::parse(text)["status"]["changedFiles"].size();
    return true;
}

bool plain_status(const std::string& git, const std::string& repo) {
    tavro::platform::SpawnOptions o;
    o.program = git;
    o.args = {"git", "status", "--porcelain=v2", "-z", "--untracked-files=all"};
    o.cwd = repo;
    auto out = tavro::platform::run(std::move(o));
    return out.ok() && out->status.success();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <repository>\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    const auto git = tavro::platform::find_program("git");
    if (!git) {
        std::fprintf(stderr, "git not found\n");
        return 1;
    }
    tavro::App app(std::nullopt);
    if (!app.registry.authorize_path(repo).ok()) {
        std::fprintf(stderr, "cannot authorize %s\n", repo.c_str());
        return 1;
    }

    // Warm up: the first status refreshes the index of the fresh copy; caches fill.
    size_t files = 0;
    for (int i = 0; i < 2; ++i) {
        if (!plain_status(git->string(), repo) || !snapshot(app, repo, files)) return 1;
    }

    std::vector<double> ours, theirs;
    for (int i = 0; i < kRounds; ++i) {
        auto t = Clock::now();
        if (!snapshot(app, repo, files)) return 1;
        ours.push_back(ms_since(t));
        t = Clock::now();
        if (!plain_status(git->string(), repo)) return 1;
        theirs.push_back(ms_since(t));
    }
    const double a = median(ours), b = median(theirs);
    std::printf("repository: %s (%zu changed files listed)\n", repo.c_str(), files);
    std::printf("git_panel_snapshot                                   median %8.1f ms\n", a);
    std::printf("git status --porcelain=v2 -z --untracked-files=all   median %8.1f ms\n", b);
    std::printf("ratio snapshot / git status: %.2fx (target <= 1.20x)\n", a / b);
    tavro::bench::record(
        {.id = "git.snapshot",
         .figure = "git panel snapshot, kernel tree with 600 changes, median",
         .tavro = a,
         .unit = "ms",
         .ref = tavro::bench::Reference{.name = "git status --porcelain=v2", .value = b},
         .note = std::to_string(files) + " changed files listed"});
    return 0;
}
