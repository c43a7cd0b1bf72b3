// git_panel_snapshot through the dispatcher against `git status --porcelain=v2 -z
// --untracked-files=all` run alone, on the repository given as the argument; the second
// argument names the set-up ("changes", "untracked"). Runs alternate, so both see the same
// caches and load; prints the medians, the median of the rounds' ratios and the size of the
// reply.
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

// Odd, so each median is a single middle sample: index 7 of the 15 sorted values.
constexpr int kRounds = 15;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Needs at least one value, since it indexes without a check; the lists passed below hold kRounds
// each. It sorts a copy, so the rounds keep their order.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The size of a snapshot's answer, kept to describe the workload beside the timings. Each
// successful call overwrites it, so the values printed at the end are those of the last round.
struct Reply {
    // The length of the changedFiles array, while total is the count the reply itself states; the
    // two are reported separately because they can differ.
    size_t listed = 0;
    uint64_t total = 0;
    size_t bytes = 0;
};

// One call; `ms` is the time until the reply's text is in, before it is read here.
bool snapshot(tavro::App& app, const std::string& repo, Reply& reply, double* ms = nullptr) {
    // Started before the call is built, so making the payload and dispatching it are part of the
    // measured time.
    const auto start = Clock::now();
    std::promise<std::pair<bool, std::string>> done;
    auto future = done.get_future();
    auto c = std::make_shared<tavro::Call>();
    c->name = "git_panel_snapshot";
    c->payload.json = Json{{"cwd", repo}};
    // The reply writes into a promise on this stack frame; the blocking get() below keeps it alive
    // until then.
    c->reply = std::make_shared<tavro::Reply>([&done](bool ok, std::string text) {
        done.set_value({ok, std::move(text)});
    });
    app.dispatcher.dispatch(std::move(c));
    auto [ok, text] = future.get();
    if (ms) *ms = ms_since(start);
    if (!ok) {
        std::fprintf(stderr, "git_panel_snapshot failed: %s\n", text.c_str());
        return false;
    }
    // Copied out of the parsed document, which is a temporary and gone at the end of this
    // statement.
    const Json status = Json::parse(text)["status"];
    reply.listed = status["changedFiles"].size();
    // A totalChanges that is not a number is taken as 0 instead of making get throw.
    reply.total = status["totalChanges"].is_number() ? status["totalChanges"].get<uint64_t>() : 0;
    reply.bytes = text.size();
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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <repository> [changes|untracked]\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    // Only a label for the output and the recorded id. It does not change what is run; the
    // repository must already be in the state it names.
    const std::string setup = argc == 3 ? argv[2] : "changes";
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
    Reply reply;
    for (int i = 0; i < 2; ++i) {
        if (!plain_status(git->string(), repo) || !snapshot(app, repo, reply)) return 1;
    }

    std::vector<double> ours, theirs, ratios;
    for (int i = 0; i < kRounds; ++i) {
        double ms = 0;
        // The two sides take turns within a round, snapshot first. A failure on either side ends
        // the program, so the three lists stay equally long.
        if (!snapshot(app, repo, reply, &ms)) return 1;
        ours.push_back(ms);
        const auto t = Clock::now();
        if (!plain_status(git->string(), repo)) return 1;
        theirs.push_back(ms_since(t));
        // Pairs the two runs of the same round, so load that slows both largely cancels out.
        ratios.push_back(ours.back() / theirs.back());
    }
    // The median of the ratios is not the ratio of the medians. With ours {10, 20, 30} and theirs
    // {10, 10, 40} the ratios are 1, 2 and 0.75: their median is 1, while the medians give 20 / 10
    // = 2.
    const double a = median(ours), b = median(theirs), ratio = median(ratios);
    std::printf("repository: %s (%s: %llu changes, %zu listed, reply %zu bytes)\n", repo.c_str(),
                setup.c_str(), static_cast<unsigned long long>(reply.total), reply.listed,
                reply.bytes);
    std::printf("git_panel_snapshot                                   median %8.1f ms\n", a);
    std::printf("git status --porcelain=v2 -z --untracked-files=all   median %8.1f ms\n", b);
    std::printf("ratio snapshot / git status (median of the rounds'): %.2fx (target <= 1.20x)\n",
                ratio);
    const bool changes = setup == "changes";
    // The default set-up records under the plain id; another name is appended, as in
    // "git.snapshot:untracked". Any name but "changes" gets the text about untracked files. The
    // reply's size is cut down to whole KiB.
    tavro::bench::record(
        {.id = changes ? "git.snapshot" : "git.snapshot:" + setup,
         .figure =
             changes
                 ? "git panel snapshot, kernel tree with 600 changes, median"
                 : "git panel snapshot, kernel tree with 600 changes and 31,605 untracked files "
                   "more, median",
         .tavro = a,
         .unit = "ms",
         .ref = tavro::bench::Reference{.name = "git status --porcelain=v2", .value = b},
         .ratio = ratio,
         .note = std::to_string(reply.total) + " changes, " + std::to_string(reply.listed) +
                 " listed, reply " + std::to_string(reply.bytes / 1024) + " KiB"});
    return 0;
}
