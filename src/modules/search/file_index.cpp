#include "modules/search/file_index.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "base/text.hpp"
#include "modules/search/commands.hpp"
#include "modules/search/deps.hpp"
#include "modules/search/walker.hpp"

namespace tavro::search {

namespace {

constexpr size_t kKeptLists = 4;
// A change this close to the walk may share its timestamp with an unseen later change.
constexpr int64_t kRacyWindowNs = 3'000'000'000;
constexpr unsigned kThreads = 8;

struct Kept {
    std::string key;
    std::shared_ptr<const PathList> list;
    std::shared_ptr<const std::vector<Dependency>> deps;
};

std::mutex g_mu;
std::list<Kept> g_kept;  // most recently used first

int64_t now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// What else decides the walk: the environment that locates git's configuration.
std::string cache_key(const std::string& root, bool hidden) {
    std::string key = root;
    key += '\0';
    key += hidden ? '1' : '0';
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM"}) {
        key += '\0';
        if (const char* v = std::getenv(name)) key += v;
    }
    return key;
}

bool unchanged(const std::vector<Dependency>& deps) {
    std::atomic<bool> same{true};
    std::atomic<size_t> next{0};
    auto check = [&] {
        for (;;) {
            const size_t start = next.fetch_add(256);
            if (start >= deps.size() || !same.load(std::memory_order_relaxed)) return;
            const size_t end = std::min(deps.size(), start + 256);
            for (size_t i = start; i < end; ++i) {
                if (!(FileState::probe(deps[i].path) == deps[i].state)) {
                    same = false;
                    return;
                }
            }
        }
    };
    const unsigned threads = deps.size() < 1024 ? 1 : worker_count(kThreads);
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(check);
    check();
    for (auto& t : pool) t.join();
    return same.load();
}

// Whether a later change could carry the same modification time as one already seen.
bool racy(const std::vector<Dependency>& deps, int64_t started) {
    return std::any_of(deps.begin(), deps.end(), [&](const Dependency& d) {
        return d.state.exists && d.state.mtime_ns > started - kRacyWindowNs;
    });
}

std::shared_ptr<const PathList> walk(const std::string& root, bool hidden, DepLog* deps) {
    auto list = std::make_shared<PathList>();
    WalkOptions options;
    options.hidden = hidden;
    options.ignore_files = true;
    options.skip_names = kWalkSkipDirs;
    options.threads = worker_count(kThreads);
    options.deps = deps;
    size_t examined = 0;
    list->items.reserve(4096);
    walk_ordered(root, options, [&](const WalkEntry& e) {
        if (examined >= kWalkEntryCap) {
            list->truncated = true;
            return false;
        }
        ++examined;
        if (e.rel.empty()) return true;
        const auto at = static_cast<uint32_t>(list->arena.size());
        if (text::is_valid_utf8(e.rel))
            list->arena.append(e.rel);
        else
            list->arena.append(text::utf8_lossy(e.rel));
        list->items.push_back(
            {at, static_cast<uint32_t>(list->arena.size() - at), e.kind == EntryKind::Dir});
        return true;
    });
    return list;
}

}  // namespace

std::shared_ptr<const PathList> search_candidates(const std::string& host_root, bool show_hidden) {
    const std::string key = cache_key(host_root, show_hidden);
    std::shared_ptr<const PathList> list;
    std::shared_ptr<const std::vector<Dependency>> deps;
    {
        std::lock_guard lock(g_mu);
        for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
            if (it->key == key) {
                list = it->list;
                deps = it->deps;
                g_kept.splice(g_kept.begin(), g_kept, it);
                break;
            }
        }
    }
    if (list && unchanged(*deps)) return list;

    const int64_t started = now_ns();
    DepLog log;
    list = walk(host_root, show_hidden, &log);
    std::vector<Dependency> all = log.take();
    std::stable_sort(all.begin(), all.end(),
                     [](const Dependency& a, const Dependency& b) { return a.path < b.path; });
    all.erase(
        std::unique(all.begin(), all.end(),
                    [](const Dependency& a, const Dependency& b) { return a.path == b.path; }),
        all.end());
    auto taken = std::make_shared<const std::vector<Dependency>>(std::move(all));
    std::lock_guard lock(g_mu);
    g_kept.remove_if([&](const Kept& k) { return k.key == key; });
    if (!racy(*taken, started)) {
        g_kept.push_front({key, list, std::move(taken)});
        if (g_kept.size() > kKeptLists) g_kept.pop_back();
    }
    return list;
}

void clear_search_candidates() {
    std::lock_guard lock(g_mu);
    g_kept.clear();
}

}  // namespace tavro::search
