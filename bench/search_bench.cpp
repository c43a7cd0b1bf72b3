// Search over a large tree beside the command-line tools people compare it with, all measured
// in this run on a warm page cache:
//   fuzzy file search   the index: build time, memory per entry, entries beside fd; the first
//                       keystroke with and without the index made ahead; every keystroke of
//                       typed paths (median, p95) beside fzf --filter; a keystroke after a
//                       change in a folder; where fzf and we rank the file being typed
//   content search      vs ripgrep: time, and the matching lines compared one by one (lines
//                       ripgrep finds and we do not are printed as lost)
//   file listing        vs fd --type f with the same ignore rules
//   resident memory growth during a whole-tree content search
// Usage: search_bench <tree> [memory|fuzzy|grep|list|parts|once <pattern> [w][i]]
// (bench/search.sh prepares the kernel tree and the tools)
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/search/commands.hpp"
#include "modules/search/file_index.hpp"
#include "modules/search/fuzzy.hpp"
#include "modules/search/grep.hpp"
#include "modules/search/walker.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "results.hpp"

using namespace tavro;
using Clock = std::chrono::steady_clock;
using bench::record;
using bench::Reference;

namespace {

constexpr int kRuns = 7;
const workspace::WorkspaceEnv kLocal = workspace::WorkspaceEnv::local();

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}
double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

// Median wall time of `f` over kRuns runs after one warm-up run.
double timed(const std::function<void()>& f, int runs = kRuns) {
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(ms_since(start));
    }
    return median(t);
}

double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Ours beside a reference tool, in alternating rounds after one warm-up of each: medians of the
// wall times and of the CPU times (ours: this process's, taken while nothing else of ours runs;
// theirs: the children's), and the medians of the rounds' ratios.
struct Pair {
    double ours = 0, theirs = 0, ratio = 0;
    double ours_cpu = 0, theirs_cpu = 0, cpu_ratio = 0;
};
Pair interleaved(const std::function<void()>& ours, const std::function<void()>& theirs,
                 int rounds = kRuns) {
    ours();
    theirs();
    std::vector<double> a, b, r, ca, cb, cr;
    for (int i = 0; i < rounds; ++i) {
        double c = cpu_seconds(RUSAGE_SELF);
        auto start = Clock::now();
        ours();
        a.push_back(ms_since(start));
        ca.push_back(cpu_seconds(RUSAGE_SELF) - c);
        c = cpu_seconds(RUSAGE_CHILDREN);
        start = Clock::now();
        theirs();
        b.push_back(ms_since(start));
        cb.push_back(cpu_seconds(RUSAGE_CHILDREN) - c);
        r.push_back(a.back() / b.back());
        cr.push_back(cb.back() > 0 ? ca.back() / cb.back() : 0);
    }
    return {median(a), median(b), median(r), median(ca), median(cb), median(cr)};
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

// A reference tool's figure for the table, or why there is none.
Reference reference(const std::string& name, const std::string& program, double value) {
    if (!platform::find_program(program)) return {.name = name, .note = "not installed"};
    return {.name = name, .value = value};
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

bool holds_nul(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find('\0') != std::string::npos;
}

// ---- content search -------------------------------------------------------------------------

// Every matching line of the tree, as the explorer's rules walk it.
search::GrepRequest whole_tree(const std::string& root, const search::LineMatcher& matcher) {
    search::GrepRequest req;
    req.host_root = root;
    req.hit_path = [root](std::string_view rel, const std::string& p) {
        return search::hit_path(rel, p, root, kLocal);
    };
    req.matcher = &matcher;
    req.max_hits = static_cast<size_t>(-1);
    req.skip_names = search::kWalkSkipDirs;
    return req;
}

// `word`: whole words only, as ripgrep's -w; here the pattern between word boundaries.
// `ci`: without regard to case, as ripgrep's -i (and the explorer's search of a lower-case
// query).
void grep_figures(const std::string& root, const std::string& shown, bool word, bool ci = false) {
    const std::string pattern = word ? "\\b(?:" + shown + ")\\b" : shown;
    auto matcher = search::LineMatcher::compile(pattern, ci);
    if (!matcher) {
        fmt::print("bad pattern {}: {}\n", pattern, matcher.error());
        return;
    }
    std::set<std::pair<std::string, uint64_t>> ours_lines;
    auto ours_run = [&] {
        const search::GrepRequest req = whole_tree(root, *matcher);
        ours_lines.clear();
        for (auto& h : search::run_grep_walk(req).hits) ours_lines.emplace(h.rel, h.line);
    };
    std::string rg_out;
    auto rg_run = [&] {
        std::vector<std::string> argv = {"rg",     "--no-config", "--no-heading", "--line-number",
                                         "--null", "--color",     "never",        "--max-filesize",
                                         "5M"};
        if (word) argv.push_back("-w");
        if (ci) argv.push_back("-i");
        argv.insert(argv.end(), {"--", shown});
        rg_out = run_tool(root, std::move(argv)).out;
    };
    // Rounds alternate between the two, so both meet the same load; the ratio is the median of
    // the rounds' ratios. CPU time: this process's own for the search, the child's for ripgrep.
    const Pair p = interleaved(ours_run, rg_run);
    const double ours = p.ours, rg = p.theirs;
    // ripgrep's lines: "path\0line:text".
    std::set<std::pair<std::string, uint64_t>> rg_lines;
    for (const auto& l : split_lines(rg_out)) {
        const size_t nul = l.find('\0');
        if (nul == std::string::npos) continue;  // "binary file matches" notes and warnings
        rg_lines.emplace(text::utf8_lossy(l.substr(0, nul)),
                         std::strtoull(l.c_str() + nul + 1, nullptr, 10));
    }
    size_t lost = 0, extra = 0, extra_binary = 0;
    std::string example;
    for (const auto& l : rg_lines) {
        if (ours_lines.count(l)) continue;
        ++lost;
        if (example.empty()) example = fmt::format("{}:{}", l.first, l.second);
    }
    for (const auto& l : ours_lines) {
        if (rg_lines.count(l)) continue;
        // A NUL in the first block ripgrep reads makes it skip the whole file; the lines before
        // it are searched here.
        if (holds_nul(root + "/" + l.first)) {
            ++extra_binary;
        } else {
            ++extra;
        }
    }
    // What the agent's grep tool gets: the command itself, its 2000-hit cap included.
    const double command = timed(
        [&] {
            auto r = search::fs_grep({pattern, root, std::nullopt, ci, 2000, kLocal});
            (void)r;
        },
        3);
    const std::string label = shown + (word ? " (word)" : "") + (ci ? " (any case)" : "");
    fmt::print(
        "content {:<34} tavro {:7.1f} ms  ripgrep {:7.1f} ms  ratio {:.2f}  CPU {:.2f} / {:.2f} s  "
        "lines {} / {}  lost {}{}  extra {}  (before a NUL ripgrep stops at: {})  (command, "
        "2000 hits: {:.1f} ms)\n",
        label, ours, rg, p.ratio, p.ours_cpu, p.theirs_cpu, ours_lines.size(), rg_lines.size(),
        lost, example.empty() ? "" : " e.g. " + example, extra, extra_binary, command);
    const std::string id = "search.content:" + shown + (word ? " -w" : "") + (ci ? " -i" : "");
    const std::string what =
        "content search `" + shown + "`" + (word ? " (word)" : "") + (ci ? " (any case)" : "");
    record({.id = id,
            .figure = what,
            .tavro = ours,
            .unit = "ms",
            .ref = reference("ripgrep", "rg", rg),
            .ratio = p.ratio,
            .note = fmt::format("lines {} / {}, lost {}, extra {}", ours_lines.size(),
                                rg_lines.size(), lost, extra)});
    record({.id = id + " cpu",
            .figure = what + ", CPU time",
            .tavro = p.ours_cpu,
            .unit = "s",
            .ref = reference("ripgrep", "rg", p.theirs_cpu),
            .ratio = p.cpu_ratio});
}

void grep_once(const std::string& root, const std::string& shown, bool word, bool ci) {
    const std::string pattern = word ? "\\b(?:" + shown + ")\\b" : shown;
    auto matcher = search::LineMatcher::compile(pattern, ci);
    if (!matcher) return;
    const search::GrepRequest req = whole_tree(root, *matcher);
    const auto start = Clock::now();
    const auto r = search::run_grep_walk(req);
    fmt::print("{} lines in {} files searched, {:.1f} ms\n", r.hits.size(), r.files_scanned,
               ms_since(start));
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
        return search::hit_path(rel, p, root, kLocal);
    };
    req.matcher = &*matcher;
    req.max_hits = 2000;
    (void)search::run_grep_walk(req);
    const long peak = status_kb("VmHWM:");
    fmt::print(
        "resident memory during a whole-tree content search: {:.1f} MB before, peak {:.1f} MB, "
        "growth {:.1f} MB\n",
        before / 1024.0, peak / 1024.0, (peak - before) / 1024.0);
    record({.id = "search.memory",
            .figure = "resident memory growth during a whole-tree content search",
            .tavro = (peak - before) / 1024.0,
            .unit = "MB"});
}

// ---- file listing ---------------------------------------------------------------------------

void list_figures(const std::string& root) {
    size_t ours_count = 0, fd_count = 0;
    search::ListBounds unbounded;
    unbounded.limit = static_cast<size_t>(-1);
    unbounded.max_depth = 1u << 30;
    unbounded.entry_cap = static_cast<size_t>(-1);
    uint32_t skipped = 0;
    const double ours = timed([&] {
        auto l = search::list_files(root, unbounded);
        ours_count = l.files.size();
        skipped = l.skipped;
    });
    // The same rules: ignore files only (hidden entries left out, links not followed).
    const double fdt = timed([&] {
        fd_count = count_lines(run_tool(root, {"fdfind", "--type", "f", "--color", "never"}).out);
    });
    const double command = timed([&] {
        auto r = search::fs_list_files({{root, kLocal, false}, 10000, 16});
        (void)r;
    });
    fmt::print(
        "file listing (all files)   tavro {:7.1f} ms  fd {:7.1f} ms  ratio {:.2f}  files {} / {}{}"
        "  built-in skip: {}   (command, limit 10000: {:.1f} ms)\n",
        ours, fdt, ours / fdt, ours_count, fd_count, ours_count == fd_count ? "" : "  DIFFERENT",
        search::skipped_names(skipped).dump(), command);
    record({.id = "search.list",
            .figure = "file listing, all files",
            .tavro = ours,
            .unit = "ms",
            .ref = reference("fd --type f", "fdfind", fdt),
            .note = fmt::format("files {} / {}", ours_count, fd_count)});
}

// ---- fuzzy file search ----------------------------------------------------------------------

Json query(const std::string& root, const std::string& q, uint64_t limit = 200) {
    auto r = search::fs_search({{root, kLocal, false}, q, limit});
    return r ? *r : Json();
}

// Every entry the fuzzy search ranks, for fzf and for the counts.
std::string index_entries(const std::string& root, size_t& count) {
    std::string out;
    count = 0;
    search::with_search_candidates(root, false, [&](const search::PathList& l, search::QueryMemo&) {
        for (const auto& it : l.items) {
            if (!it.alive) continue;
            out.append(l.rel(it));
            out += '\n';
            ++count;
        }
    });
    return out;
}

void index_figures(const std::string& root) {
    // A fresh list each run, the tree in the page cache.
    search::clear_search_candidates();
    (void)::malloc_trim(0);
    const long rss_before = status_kb("VmRSS:");
    search::prepare_search_candidates(root, false);
    const long rss_after = status_kb("VmRSS:");
    size_t entries = 0, bytes = 0;
    (void)index_entries(root, entries);
    search::with_search_candidates(
        root, false, [&](const search::PathList& l, search::QueryMemo&) { bytes = l.bytes; });
    const double build = timed([&] {
        search::clear_search_candidates();
        search::prepare_search_candidates(root, false);
    });
    const double check = timed([&] { search::prepare_search_candidates(root, false); });
    const size_t fd_all =
        count_lines(run_tool(root, {"fdfind", "--color", "never"}).out);  // files, folders, links
    const double per = entries ? 1.0 / static_cast<double>(entries) : 0.0;
    fmt::print(
        "fuzzy index: {} entries (fd lists {}{}), built in {:.1f} ms, checked against the tree "
        "in {:.2f} ms when nothing changed; {:.1f} MB ({:.0f} bytes per entry) in its "
        "structures, resident memory grew {:.1f} MB ({:.0f} bytes per entry)\n",
        entries, fd_all, entries == fd_all ? ", the same" : ", DIFFERENT", build, check,
        bytes / 1048576.0, static_cast<double>(bytes) * per, (rss_after - rss_before) / 1024.0,
        static_cast<double>(rss_after - rss_before) * 1024.0 * per);
    record({.id = "search.index",
            .figure = "fuzzy index of the tree, built in",
            .tavro = build,
            .unit = "ms",
            .note = fmt::format("{} entries, fd lists {}", entries, fd_all)});

    // The first keystroke after start: without the list made ahead, and with it.
    std::vector<double> cold, warm;
    for (int i = 0; i < 5; ++i) {
        search::clear_search_candidates();
        auto t = Clock::now();
        (void)query(root, "mm");
        cold.push_back(ms_since(t));
        search::clear_search_candidates();
        search::prepare_search_candidates(root, false);
        t = Clock::now();
        (void)query(root, "mm");
        warm.push_back(ms_since(t));
    }
    fmt::print(
        "first keystroke after start: {:.1f} ms with the index made ahead (fs_search_prepare), "
        "{:.1f} ms without (median of 5)\n",
        median(warm), median(cold));
    record({.id = "search.first_key",
            .figure = "fuzzy search, first keystroke with the index made ahead",
            .tavro = median(warm),
            .unit = "ms"});
}

void typing_figures(const std::string& root, const std::vector<std::string>& typed) {
    search::prepare_search_candidates(root, false);
    // Each word typed letter by letter, one query per letter from the second on (the explorer
    // asks from two characters), the whole sequence five times; per keystroke the median.
    constexpr int kRounds = 5;
    std::vector<std::vector<double>> rounds;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> times;
        for (const auto& word : typed) {
            for (size_t n = 2; n <= word.size(); ++n) {
                const std::string q = word.substr(0, n);
                const auto start = Clock::now();
                (void)query(root, q);
                times.push_back(ms_since(start));
            }
        }
        rounds.push_back(std::move(times));
    }
    std::vector<double> per_key;
    double slowest = 0;  // any single keystroke of any round
    for (const auto& r : rounds)
        for (double t : r) slowest = std::max(slowest, t);
    std::string detail;
    size_t k = 0;
    for (const auto& word : typed) {
        detail += fmt::format("\n  \"{}\":", word);
        for (size_t n = 2; n <= word.size(); ++n, ++k) {
            std::vector<double> samples;
            for (const auto& r : rounds) samples.push_back(r[k]);
            per_key.push_back(median(samples));
            detail += fmt::format(" {:.1f}", per_key.back());
        }
    }
    fmt::print(
        "fs_search per keystroke over {} keystrokes ({} rounds, per keystroke the median): "
        "median {:.1f} ms, p95 {:.1f} ms, worst {:.1f} ms; the slowest single keystroke "
        "{:.1f} ms{}\n",
        per_key.size(), kRounds, median(per_key), percentile(per_key, 0.95),
        percentile(per_key, 1.0), slowest, detail);

    size_t count = 0;
    const std::string candidates = index_entries(root, count);
    std::vector<double> fzf_key;
    for (const auto& word : typed)
        for (size_t n = 2; n <= word.size(); ++n)
            fzf_key.push_back(timed(
                [&] {
                    run_tool(root, {"fzf", "--filter", word.substr(0, n), "--scheme", "path"},
                             candidates);
                },
                3));
    fmt::print(
        "fzf --filter --scheme path over the same {} entries: median {:.1f} ms, p95 {:.1f} ms per "
        "keystroke (a process per query)\n",
        count, median(fzf_key), percentile(fzf_key, 0.95));
    const auto keys = fmt::format("{} keystrokes of typed paths", per_key.size());
    record({.id = "search.fuzzy_median",
            .figure = "fuzzy search per keystroke, median",
            .tavro = median(per_key),
            .unit = "ms",
            .ref = reference("fzf --filter", "fzf", median(fzf_key)),
            .note = keys});
    record({.id = "search.fuzzy_p95",
            .figure = "fuzzy search per keystroke, p95",
            .tavro = percentile(per_key, 0.95),
            .unit = "ms",
            .ref = reference("fzf --filter", "fzf", percentile(fzf_key, 0.95)),
            .note = keys});
    record({.id = "search.fuzzy_worst",
            .figure = "fuzzy search per keystroke, worst",
            .tavro = percentile(per_key, 1.0),
            .unit = "ms",
            .note = keys});
    record({.id = "search.fuzzy_slowest",
            .figure = "fuzzy search, the slowest single keystroke of all rounds",
            .tavro = slowest,
            .unit = "ms",
            .note = fmt::format("{}, {} rounds", keys, kRounds)});

    for (const auto& word : typed) {
        const Json ours = query(root, word, 10);
        const auto theirs = split_lines(
            run_tool(root, {"fzf", "--filter", word, "--scheme", "path"}, candidates).out);
        fmt::print("top 5 for \"{}\":\n  {:<58} {}\n", word, "tavro", "fzf");
        for (size_t i = 0; i < 5; ++i) {
            const std::string a =
                i < ours["hits"].size() ? ours["hits"][i]["rel"].get<std::string>() : "";
            const std::string b = i < theirs.size() ? theirs[i] : "";
            fmt::print("  {:<58} {}\n", a, b);
        }
    }
}

// A file appears in a listed folder, then goes away: the keystrokes right after each change.
void change_figures(const std::string& root) {
    namespace stdfs = std::filesystem;
    search::prepare_search_candidates(root, false);
    const stdfs::path folder = stdfs::path(root) / "mm";
    std::vector<double> after_add, after_remove, settled;
    bool found_all = true;
    for (int i = 0; i < 5; ++i) {
        const stdfs::path file = folder / fmt::format("tavro_bench_new_{}.c", i);
        std::ofstream(file) << "x\n";
        auto t = Clock::now();
        const Json r = query(root, fmt::format("tavro_bench_new_{}", i));
        after_add.push_back(ms_since(t));
        found_all = found_all && !r["hits"].empty() &&
                    r["hits"][0]["rel"] == fmt::format("mm/tavro_bench_new_{}.c", i);
        t = Clock::now();
        (void)query(root, "page_alloc");
        settled.push_back(ms_since(t));
        stdfs::remove(file);
        t = Clock::now();
        const Json gone = query(root, fmt::format("tavro_bench_new_{}", i));
        after_remove.push_back(ms_since(t));
        found_all =
            found_all && (gone["hits"].empty() ||
                          gone["hits"][0]["rel"] != fmt::format("mm/tavro_bench_new_{}.c", i));
    }
    fmt::print(
        "keystroke right after a file is created in mm/: {:.1f} ms; another keystroke within 3 s: "
        "{:.1f} ms; right after it is removed: {:.1f} ms (medians of 5){}\n",
        median(after_add), median(settled), median(after_remove),
        found_all ? "" : "  WRONG ANSWER");
    record({.id = "search.after_change",
            .figure = "fuzzy search, keystroke right after a file is created",
            .tavro = median(after_add),
            .unit = "ms",
            .note = found_all ? "" : "WRONG ANSWER"});
}

// Where a keystroke's time goes: bringing the index up to date, and ranking on one thread.
void fuzzy_parts(const std::string& root) {
    search::prepare_search_candidates(root, false);
    const double check = timed([&] { search::prepare_search_candidates(root, false); });
    fmt::print("index checked against the tree: {:.2f} ms\n", check);
    std::vector<std::string> rels;
    search::with_search_candidates(root, false, [&](const search::PathList& l, search::QueryMemo&) {
        for (const auto& it : l.items)
            if (it.alive) rels.emplace_back(l.rel(it));
    });
    for (const char* q : {"mm", "mm/", "mm/pa", "mm/page_alloc.c", "dr", "drivers/net/eth",
                          "page_alloc", "kc", "kconfig"}) {
        const auto pattern = search::FuzzyPattern::parse(q);
        size_t matched = 0;
        // CPU time: what the ranking costs, whatever else the machine runs.
        std::vector<double> cpu;
        for (int i = 0; i < kRuns; ++i) {
            timespec a{}, b{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            search::FuzzyPattern::Scratch scratch;
            matched = 0;
            for (const auto& r : rels) matched += pattern.score(r, scratch).has_value();
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            cpu.push_back((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
        }
        // The query alone, not typed further from another.
        const double whole = timed([&] {
            (void)query(root, "zzzz_unrelated");
            (void)query(root, q);
        });
        fmt::print(
            "\"{}\": scoring {} paths takes {:.2f} ms of one thread's CPU ({} match); fs_search "
            "{:.2f} ms wall (after an unrelated query)\n",
            q, rels.size(), median(cpu), matched, whole);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: {} <tree> [memory|fuzzy|grep|list|parts]\n", argv[0]);
        return 2;
    }
    platform::ignore_sigpipe();
    const std::string root = argv[1];
    // An optional second argument runs one part alone.
    const std::string only = argc > 2 ? argv[2] : "";
    auto want = [&](const char* part) { return only.empty() || only == part; };
    fmt::print("tree: {} ({} worker threads)\n", root,
               search::worker_count(search::kGrepMaxThreads));
    // First, while the process is small: the growth of a content search alone.
    if (want("memory")) memory_figure(root);
    if (want("fuzzy")) {
        index_figures(root);
        typing_figures(root, {"mm/page_alloc.c", "page_alloc", "drivers/net/eth", "kconfig"});
        change_figures(root);
    }
    if (want("grep")) {
        grep_figures(root, "[A-Z]+_SUSPEND", true);
        grep_figures(root, "[A-Z]+_SUSPEND", false);
        grep_figures(root, "PM_RESUME", false);
        grep_figures(root, "MODULE_AUTHOR", false);
        // The explorer's search of a lower-case query: case-insensitive, 'k' in it.
        grep_figures(root, "wake_up_interruptible", false, true);
        // Nothing to find: the whole tree read and searched.
        grep_figures(root, "tavro_no_such_word_anywhere", false);
        // Matches Latin-1 lines of two keymaps, and lines after them.
        grep_figures(root, "compose", false);
    }
    if (want("list")) list_figures(root);
    if (only == "parts") fuzzy_parts(root);
    // One whole-tree content search and nothing else, for a profiler: `once <pattern> [w] [i]`.
    if (only == "once" && argc > 3) {
        const std::string flags = argc > 4 ? argv[4] : "";
        grep_once(root, argv[3], flags.find('w') != std::string::npos,
                  flags.find('i') != std::string::npos);
    }
    return 0;
}
