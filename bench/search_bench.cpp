// Search over a large tree beside the command-line tools people compare it with, all measured
// in this run on a warm cache:
//   content search      vs  ripgrep (same patterns, ignore rules and size limit; all hits)
//   file listing        vs  fd --type f (same skipped names; every file)
//   fuzzy file search   per keystroke of a typed path; top 10 beside fzf --filter
//   resident memory growth during a whole-tree content search
// Usage: search_bench <tree>   (bench/search.sh prepares the kernel tree and the tools)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "modules/search/commands.hpp"
#include "modules/search/file_index.hpp"
#include "modules/search/fuzzy.hpp"
#include "modules/search/grep.hpp"
#include "modules/search/walker.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"

using namespace tavro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 7;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median wall time of `f` over kRuns runs after one warm-up run.
double timed(const std::function<void()>& f) {
    f();
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(ms_since(start));
    }
    return median(t);
}

struct ToolRun {
    std::string out;
    bool ok = false;
};

ToolRun run_tool(const std::string& dir, std::vector<std::string> argv,
                 const std::string& input = {}) {
    ToolRun r;
    const auto program = platform::find_program(argv[0]);
    if (!program) {
        fmt::print(stderr, "{} not found\n", argv[0]);
        return r;
    }
    platform::SpawnOptions spawn;
    spawn.program = *program;
    spawn.args = std::move(argv);
    spawn.cwd = dir;
    spawn.in = input.empty() ? platform::Stdio::Null : platform::Stdio::Pipe;
    platform::RunOptions run;
    run.input = input;
    run.timeout = std::chrono::minutes(5);
    auto out = platform::run(std::move(spawn), std::move(run));
    if (!out) return r;
    r.ok = out->status.code == 0 || out->status.code == 1;
    r.out = std::move(out->out);
    return r;
}

size_t count_lines(const std::string& s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// `word`: whole words only, as ripgrep's -w; here the pattern between word boundaries.
void grep_figures(const std::string& root, const std::string& shown, bool word) {
    const std::string pattern = word ? "\\b(?:" + shown + ")\\b" : shown;
    auto matcher = search::LineMatcher::compile(pattern, false);
    if (!matcher) {
        fmt::print("bad pattern {}: {}\n", pattern, matcher.error());
        return;
    }
    size_t ours_hits = 0, rg_hits = 0;
    const double ours = timed([&] {
        search::GrepRequest req;
        req.host_root = root;
        req.hit_path = [&](std::string_view rel, const std::string& p) {
            return search::hit_path(rel, p, root, workspace::WorkspaceEnv::local());
        };
        req.matcher = &*matcher;
        req.max_hits = static_cast<size_t>(-1);
        ours_hits = search::run_grep_walk(req).hits.size();
    });
    const double rg = timed([&] {
        std::vector<std::string> argv = {
            "rg",      "--no-config", "--no-heading",   "--line-number",
            "--color", "never",       "--max-filesize", "5M"};
        if (word) argv.push_back("-w");
        argv.insert(argv.end(), {"--", shown});
        auto r = run_tool(root, std::move(argv));
        rg_hits = count_lines(r.out);
    });
    // What the agent's grep tool gets: the command itself, its 2000-hit cap included.
    const double command = timed([&] {
        auto r = search::fs_grep(pattern, root, std::nullopt, std::nullopt, 2000,
                                 workspace::WorkspaceEnv::local());
        (void)r;
    });
    fmt::print(
        "fs_grep {:<25} tavro {:7.1f} ms  ripgrep {:7.1f} ms  ratio {:.2f}  hits {} / {}{}   "
        "(command, 2000 hits: {:.1f} ms)\n",
        shown + (word ? " (word)" : ""), ours, rg, ours / rg, ours_hits, rg_hits,
        ours_hits == rg_hits ? "" : "  DIFFERENT", command);
}

void list_figures(const std::string& root) {
    size_t ours_count = 0, fd_count = 0;
    search::ListBounds unbounded;
    unbounded.limit = static_cast<size_t>(-1);
    unbounded.max_depth = 1u << 30;
    unbounded.entry_cap = static_cast<size_t>(-1);
    const double ours =
        timed([&] { ours_count = search::list_files(root, unbounded).files.size(); });
    std::vector<std::string> fd = {"fdfind", "--type", "f", "--color", "never"};
    for (auto name : search::kWalkSkipDirs) {
        fd.push_back("--exclude");
        fd.push_back(std::string(name));
    }
    const double fdt = timed([&] { fd_count = count_lines(run_tool(root, fd).out); });
    const double command = timed([&] {
        auto r = search::fs_list_files(root, 10000, 16, workspace::WorkspaceEnv::local(), false);
        (void)r;
    });
    fmt::print(
        "fs_list_files (all files)  tavro {:7.1f} ms  fd {:7.1f} ms  ratio {:.2f}  files {} / {}{} "
        "  (command, limit 10000: {:.1f} ms)\n",
        ours, fdt, ours / fdt, ours_count, fd_count, ours_count == fd_count ? "" : "  DIFFERENT",
        command);
}

void fuzzy_figures(const std::string& root, const std::string& typed) {
    std::vector<double> per_key;
    for (size_t n = 1; n <= typed.size(); ++n) {
        const std::string q = typed.substr(0, n);
        std::vector<double> t;
        auto once = [&] {
            (void)search::fs_search(root, q, 200, workspace::WorkspaceEnv::local(), false);
        };
        once();
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            once();
            t.push_back(ms_since(start));
        }
        per_key.push_back(median(t));
    }
    std::vector<double> sorted = per_key;
    std::sort(sorted.begin(), sorted.end());
    fmt::print("fs_search typing \"{}\": median {:.1f} ms, worst {:.1f} ms per keystroke (", typed,
               sorted[sorted.size() / 2], sorted.back());
    for (size_t i = 0; i < per_key.size(); ++i) fmt::print("{}{:.1f}", i ? " " : "", per_key[i]);
    fmt::print(")\n");

    // The same candidates for fzf: the entries the search examined.
    std::string candidates;
    size_t examined = 0;
    search::WalkOptions options;
    options.skip_names = search::kWalkSkipDirs;
    options.threads = 8;
    search::walk_ordered(root, options, [&](const search::WalkEntry& e) {
        if (examined++ >= search::kWalkEntryCap) return false;
        if (!e.rel.empty()) {
            candidates.append(e.rel);
            candidates += '\n';
        }
        return true;
    });
    std::vector<double> fzf_key;
    for (size_t n = 1; n <= typed.size(); ++n) {
        const std::string q = typed.substr(0, n);
        fzf_key.push_back(timed([&] {
            run_tool(root, {"fzf", "--filter", q, "--scheme", "path"}, candidates);
        }));
    }
    std::sort(fzf_key.begin(), fzf_key.end());
    fmt::print(
        "fzf --filter --scheme path over the same {} paths: median {:.1f} ms, worst {:.1f} ms per "
        "keystroke\n",
        count_lines(candidates), fzf_key[fzf_key.size() / 2], fzf_key.back());

    auto ours = search::fs_search(root, typed, 10, workspace::WorkspaceEnv::local(), false);
    const auto theirs =
        split_lines(run_tool(root, {"fzf", "--filter", typed, "--scheme", "path"}, candidates).out);
    fmt::print("top 10 for \"{}\":\n  {:<58} {}\n", typed, "tavro", "fzf");
    for (size_t i = 0; i < 10; ++i) {
        const std::string a =
            ours && i < (*ours)["hits"].size() ? (*ours)["hits"][i]["rel"].get<std::string>() : "";
        const std::string b = i < theirs.size() ? theirs[i] : "";
        fmt::print("  {:<58} {}\n", a, b);
    }
}

// Where a keystroke's time goes: the capped walk alone, and the ranking alone.
void fuzzy_parts(const std::string& root, const std::string& query) {
    for (unsigned threads : {1u, 8u}) {
        const double walk = timed([&] {
            size_t examined = 0;
            search::WalkOptions options;
            options.skip_names = search::kWalkSkipDirs;
            options.threads = threads;
            search::walk_ordered(root, options, [&](const search::WalkEntry&) {
                return examined++ < search::kWalkEntryCap;
            });
        });
        fmt::print("walk of {} entries, {} thread(s): {:.1f} ms\n", search::kWalkEntryCap, threads,
                   walk);
    }
    (void)search::search_candidates(root, false);
    const double check = timed([&] { (void)search::search_candidates(root, false); });
    fmt::print("kept list re-checked against the tree: {:.1f} ms\n", check);
    std::vector<std::string> rels;
    size_t examined = 0;
    search::WalkOptions options;
    options.skip_names = search::kWalkSkipDirs;
    search::walk_ordered(root, options, [&](const search::WalkEntry& e) {
        if (!e.rel.empty()) rels.emplace_back(e.rel);
        return examined++ < search::kWalkEntryCap;
    });
    for (size_t n : {size_t{1}, size_t{3}, query.size()}) {
        const auto pattern = search::FuzzyPattern::parse(query.substr(0, n));
        size_t matched = 0;
        const double t = timed([&] {
            search::FuzzyPattern::Scratch scratch;
            matched = 0;
            for (const auto& r : rels) matched += pattern.score(r, scratch).has_value();
        });
        fmt::print("ranking \"{}\" over {} paths: {:.1f} ms ({} match)\n", query.substr(0, n),
                   rels.size(), t, matched);
    }
}

void memory_figure(const std::string& root) {
    auto matcher = search::LineMatcher::compile("[A-Z]+_SUSPEND", false);
    const long before = status_kb("VmRSS:");
    // Reset the peak so that it measures this search alone.
    if (int fd = ::open("/proc/self/clear_refs", O_WRONLY); fd >= 0) {
        (void)!::write(fd, "5", 1);
        ::close(fd);
    }
    search::GrepRequest req;
    req.host_root = root;
    req.hit_path = [&](std::string_view rel, const std::string& p) {
        return search::hit_path(rel, p, root, workspace::WorkspaceEnv::local());
    };
    req.matcher = &*matcher;
    req.max_hits = 2000;
    (void)search::run_grep_walk(req);
    const long peak = status_kb("VmHWM:");
    fmt::print(
        "resident memory during a whole-tree content search: {:.1f} MB before, peak {:.1f} MB, "
        "growth {:.1f} MB\n",
        before / 1024.0, peak / 1024.0, (peak - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: {} <tree>\n", argv[0]);
        return 2;
    }
    platform::ignore_sigpipe();
    const std::string root = argv[1];
    // An optional second argument runs one part alone: memory, grep, list or fuzzy.
    const std::string only = argc > 2 ? argv[2] : "";
    auto want = [&](const char* part) { return only.empty() || only == part; };
    fmt::print("tree: {} ({} worker threads)\n", root,
               search::worker_count(search::kGrepMaxThreads));
    if (want("memory")) memory_figure(root);
    if (want("grep")) {
        grep_figures(root, "[A-Z]+_SUSPEND", true);
        grep_figures(root, "PM_RESUME", false);
    }
    if (want("list")) list_figures(root);
    if (want("fuzzy")) fuzzy_figures(root, "drivers/net/eth");
    if (only == "parts") fuzzy_parts(root, "drivers/net/eth");
    return 0;
}
