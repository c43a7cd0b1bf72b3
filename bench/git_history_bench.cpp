// The history view paging through a long history (the repository given as the argument) with
// git_log through the dispatcher, as the view asks: pages of 30, each continuing the walk of the
// first. Beside git in the same run: one `git log` over the whole history (git's own cost of the
// walk), and one page deep in the history asked of a git started afresh (what a page cost when
// every page started the walk again).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/app.hpp"
#include "modules/git/parser.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "results.hpp"

using tavro::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Both the limit asked for and the test for the last page. The deep git run below spells its
// --max-count as a literal 30, which has to change along with this.
constexpr uint32_t kPage = 30;
// A multiple of kPage, so one page starts at exactly this depth and matches the --skip of the
// plain git run.
constexpr uint64_t kDeep = 90000;
constexpr int kRounds = 5;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: {4, 1, 3, 2} gives 3. An empty list gives 0, which is what
// deep_pages yields when the history ends before kDeep.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Turns the dispatched call into a blocking one: the reply fulfils a promise and this thread waits
// on its future. A failed call is printed and comes back as nullopt, an empty page as an empty
// array, so the caller can tell the two apart.
std::optional<Json> git_log(tavro::App& app, const std::string& repo, const Json& from,
                            uint64_t skip) {
    std::promise<std::pair<bool, std::string>> done;
    auto future = done.get_future();
    auto c = std::make_shared<tavro::Call>();
    c->name = "git_log";
    c->payload.json = Json{{"repoRoot", repo}, {"limit", kPage}, {"fromSha", from}, {"skip", skip}};
    // The promise is captured by reference and lives on this stack frame; future.get() below keeps
    // the frame alive until the reply has set the value.
    c->reply = std::make_shared<tavro::Reply>([&done](bool ok, std::string text) {
        done.set_value({ok, std::move(text)});
    });
    app.dispatcher.dispatch(std::move(c));
    auto [ok, text] = future.get();
    if (!ok) {
        std::fprintf(stderr, "git_log failed: %s\n", text.c_str());
        return std::nullopt;
    }
    return Json::parse(text);
}

// git run alone, its output read and dropped; false when it failed.
bool plain_git(const std::string& git, const std::string& repo, std::vector<std::string> args) {
    tavro::platform::SpawnOptions o;
    o.program = git;
    o.args = {"git"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = repo;
    tavro::platform::RunOptions r;
    r.cap = 0;
    auto out = tavro::platform::run(std::move(o), std::move(r));
    // The exit status can only be read once the run itself has succeeded, hence the order of the
    // two tests.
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

    // The whole history, page after page, as the view scrolls.
    std::vector<double> deep_pages, first_pages;
    // Null asks for the first page without naming a commit; from then on it holds the sha that
    // page began with.
    Json tip = nullptr;
    uint64_t listed = 0;
    const auto walk_start = Clock::now();
    for (;;) {
        const auto t = Clock::now();
        // The commits listed so far serve as the skip: the calls go (null, 0), (tip, 30), (tip,
        // 60) and so on.
        auto page = git_log(app, repo, tip, listed);
        if (!page) return 1;
        const double ms = ms_since(t);
        // True for offsets 0 to 2,970, which is the first 100 pages, the very first one included.
        if (listed < 100 * kPage) first_pages.push_back(ms);
        if (listed >= kDeep) deep_pages.push_back(ms);
        // Set once and then kept, so every later page counts its skip from the same commit. Moving
        // it along with the pages would skip commits twice over.
        if (tip.is_null() && !page->empty()) tip = (*page)[0]["sha"];
        listed += page->size();
        // A short page marks the end. A history that is an exact multiple of 30 costs one more,
        // empty page: 60 commits are read as 30, 30 and 0.
        if (page->size() < kPage) break;
    }
    const double walk = ms_since(walk_start);
    if (tip.is_null()) {
        std::fprintf(stderr, "no commits in %s\n", repo.c_str());
        return 1;
    }
    const std::string from = tip.get<std::string>();

    std::vector<double> git_walk, git_deep;
    for (int i = 0; i < kRounds; ++i) {
        auto t = Clock::now();
        // Starts from the same tip as the paging, so both walks cover the same commits. The
        // closing "--" makes git read the sha as a revision and not as a path.
        if (!plain_git(git->string(), repo,
                       {"log", "--no-color", "--shortstat", tavro::git::kLogFormat, from, "--"}))
            return 1;
        git_walk.push_back(ms_since(t));
        t = Clock::now();
        // A new process for each round, so git has to walk past the skipped commits again each
        // time.
        if (!plain_git(git->string(), repo,
                       {"log", "--no-color", "--shortstat", tavro::git::kLogFormat,
                        "--max-count=30", "--skip=" + std::to_string(kDeep), from, "--"}))
            return 1;
        git_deep.push_back(ms_since(t));
    }

    const double deep = median(deep_pages), first = median(first_pages);
    std::printf("repository: %s (%llu commits)\n", repo.c_str(),
                static_cast<unsigned long long>(listed));
    // Rounds up: 100,000 commits make (100,000 + 29) / 30 = 3,334 pages. A closing empty page is
    // not counted, though its time is part of walk.
    std::printf("whole history paged through (%zu pages)        %8.1f ms\n",
                static_cast<size_t>((listed + kPage - 1) / kPage), walk);
    std::printf("git log --shortstat over the whole history      %8.1f ms (median of %d)\n",
                median(git_walk), kRounds);
    std::printf("page of 30: first 100 pages median %.2f ms; past %llu commits median %.2f ms\n",
                first, static_cast<unsigned long long>(kDeep), deep);
    std::printf("one page %llu commits deep from a git started afresh %8.1f ms (median of %d)\n",
                static_cast<unsigned long long>(kDeep), median(git_deep), kRounds);
    // The depth and the length stand in the text as words, so a change of kDeep or of the test
    // repository has to be carried over here by hand.
    tavro::bench::record({.id = "git.history_page",
                          .figure = "history page 90,000 commits deep (of 100,000), median",
                          .tavro = deep,
                          .unit = "ms",
                          .ref = tavro::bench::Reference{.name = "git log --skip, started afresh",
                                                         .value = median(git_deep)},
                          .note = fmt::format("first 100 pages: {:.2f} ms median", first)});
    tavro::bench::record({.id = "git.history_walk",
                          .figure = "history of 100,000 commits paged through, pages of 30",
                          .tavro = walk,
                          .unit = "ms",
                          .ref = tavro::bench::Reference{.name = "git log --shortstat, one walk",
                                                         .value = median(git_walk)}});
    return 0;
}
