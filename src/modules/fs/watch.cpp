/*
 * Gathers change notices from the folder notifier and the tree watcher and sends them to the page
 * as batches of path names. Both sources push into one Channel; a single thread drains it, adds
 * the page's own names for each path and calls `emit`. `mu_` guards the watchers, the counts and
 * the thread handle, while Channel and Aliases carry their own locks, so the batching loop itself
 * does not take `mu_`. The batching thread must exist before a watcher that feeds it, and shutdown
 * ends them in the opposite order.
 */
#include "modules/fs/watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/logging.hpp"
#include "base/threads.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::shared_ptr<spdlog::logger> watch_log() {
    static auto logger = log::get("tavro_lib::modules::fs::watch");
    return logger;
}

// Looks at the last component only: "/p/node_modules" is skipped, while "/p/node_modules/x" passes
// this test.
bool skipped_by_name(const stdfs::path& canonical) {
    const std::string name = canonical.filename().string();
    // A root ("/") has no last component and is not compared.
    if (name.empty()) return false;
    return std::find(kWatchSkipDirs.begin(), kWatchSkipDirs.end(), name) != kWatchSkipDirs.end();
}

// The page's name for a folder as it compares it: without a trailing separator.
std::string page_name(const std::string& text) {
    // "/a/b//" becomes "/a/b"; the size check keeps "/" itself from becoming empty.
    std::string name = text;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

std::string joined(const std::string& folder, const std::string& name) {
    // The root already ends in a slash: "/" and "x" give "/x", not "//x".
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

void FsWatchState::Aliases::add(const stdfs::path& folder, const std::string& name) {
    std::lock_guard lock(mu);
    ++names[folder][name];
}

void FsWatchState::Aliases::remove(const stdfs::path& folder, const std::string& name) {
    std::lock_guard lock(mu);
    const auto it = names.find(folder);
    if (it == names.end()) return;
    const auto n = it->second.find(name);
    if (n == it->second.end()) return;
    // An unknown folder or name has returned by now, so the count is at least 1 and cannot wrap
    // below zero. The folder's entry goes with its last name, which leaves no empty maps behind.
    if (--n->second == 0) it->second.erase(n);
    if (it->second.empty()) names.erase(it);
}

// Drops the folder's names whatever their counts, for when its watch ends or starts afresh.
void FsWatchState::Aliases::forget(const stdfs::path& folder) {
    std::lock_guard lock(mu);
    names.erase(folder);
}

void FsWatchState::Aliases::names_of(const stdfs::path& changed, std::set<std::string>& out) {
    std::lock_guard lock(mu);
    // With "/data/p" watched as "/home/l", a change to "/data/p/a.txt" adds "/home/l/a.txt", and
    // one to "/data/p" itself adds "/home/l" below. Only the direct parent is looked up, so
    // "/data/p/sub/a.txt" gains no name from "/data/p".
    if (const auto it = names.find(changed.parent_path()); it != names.end()) {
        const std::string leaf = workspace::display_path(changed.filename());
        for (const auto& [name, count] : it->second) out.insert(joined(name, leaf));
    }
    if (const auto it = names.find(changed); it != names.end()) {
        for (const auto& [name, count] : it->second) out.insert(name);
    }
}

void FsWatchState::Channel::send(Result<platform::DirChange> change) {
    {
        std::lock_guard lock(mu);
        if (closed) return;
        queue.push_back(std::move(change));
    }
    // Notified after the lock is released, so the woken thread does not at once block on it.
    cv.notify_one();
}

void FsWatchState::Channel::close() {
    {
        std::lock_guard lock(mu);
        closed = true;
    }
    cv.notify_all();
}

// One batch starts with the first notice after the last emission and gathers for one window,
// whatever arrives meanwhile: a steady stream of changes gives one event a window.
void FsWatchState::run_batches(std::shared_ptr<Channel> channel, std::shared_ptr<Aliases> aliases,
                               Emit emit) {
    std::unique_lock lock(channel->mu);
    for (;;) {
        channel->cv.wait(lock, [&] { return channel->closed || !channel->queue.empty(); });
        if (channel->closed) return;
        // The deadline is fixed once, and the wait below ends early only for a close. Notices at
        // 0, 300 and 900 ms leave together at about 1000 ms; one at 1100 ms opens a batch that
        // ends near 2100 ms.
        const auto deadline = Clock::now() + kBatchWindow;
        channel->cv.wait_until(lock, deadline, [&] { return channel->closed; });
        // Closing discards what was gathered, so no new batch goes out once the close is seen.
        if (channel->closed) return;
        std::deque<Result<platform::DirChange>> gathered = std::move(channel->queue);
        // A moved-from deque has no promised content, so it is emptied explicitly.
        channel->queue.clear();
        // Released while names are looked up and `emit` runs, so senders are not held up by a slow
        // receiver.
        lock.unlock();
        // Errors and mere accesses add nothing.
        std::set<std::string> batch;
        for (const auto& change : gathered) {
            if (!change || change->kind == platform::ChangeKind::Access) continue;
            for (const auto& p : change->paths) {
                batch.insert(workspace::display_path(p));
                aliases->names_of(p, batch);
            }
        }
        if (!batch.empty()) {
            Json payload = Json::object();
            payload["paths"] = Json(std::vector<std::string>(batch.begin(), batch.end()));
            emit(payload);
        }
        lock.lock();
    }
}

FsWatchState::~FsWatchState() {
    shutdown();
}

// Moves everything out under `mu_` and ends it after the lock is released, so no thread is joined
// while `mu_` is held. A second call finds nothing left to end. Must not be called from within
// `emit`, as the batching thread would then join itself.
void FsWatchState::shutdown() {
    std::unique_ptr<platform::DirWatcher> notifier;
    std::unique_ptr<TreeWatcher> trees;
    std::shared_ptr<Channel> channel;
    std::jthread thread;
    {
        std::lock_guard lock(mu_);
        notifier = std::move(notifier_);
        trees = std::move(trees_);
        channel = std::move(channel_);
        thread = std::move(thread_);
        counts_.clear();
        // Set in the same locked section, so an add waiting for `mu_` returns instead of starting
        // new threads.
        shut_down_ = true;
    }
    // The notifiers' threads end first, so nothing sends into a closed channel.
    notifier.reset();
    trees.reset();
    if (channel) channel->close();
    // The loop leaves only on a closed channel, so the close has to come before this join.
    if (thread.joinable()) thread.join();
}

// Brings counts and names in line with watches the notifier reports as dropped. Called with `mu_`
// held, before counts are used.
void FsWatchState::drop_ended_watches() {
    if (!notifier_) return;
    for (const auto& p : notifier_->take_dropped()) {
        counts_.erase(p);
        aliases_->forget(p);
    }
}

Status FsWatchState::add(const std::vector<std::string>& paths, const workspace::WorkspaceEnv& env,
                         const workspace::WorkspaceRegistry& registry, const Emit& emit) {
    // Filtered before the state's lock: the registry takes its own.
    std::vector<std::pair<stdfs::path, std::string>> folders;
    for (const auto& text : paths) {
        auto canonical = workspace::canonicalize_host(workspace::to_host_path(text, env), env);
        if (!canonical) continue;
        struct stat st {};
        if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (skipped_by_name(*canonical)) continue;
        if (!registry.is_authorized(*canonical)) continue;
        folders.emplace_back(std::move(*canonical), page_name(text));
    }
    // Returns before anything is created, so a request with no usable folder starts no thread.
    if (folders.empty()) return {};

    std::lock_guard lock(mu_);
    if (shut_down_) return {};
    if (!notifier_) {
        TRY(start_batches(emit));
        auto notifier =
            platform::DirWatcher::create([channel = channel_](Result<platform::DirChange> change) {
                channel->send(std::move(change));
            });
        // The channel and its thread stay after this failure; the next add finds them and retries
        // only the notifier.
        if (!notifier) return notifier.take_error();
        notifier_ = std::move(*notifier);
    }
    drop_ended_watches();
    for (const auto& [folder, name] : folders) {
        auto started = notifier_->watch(folder);
        if (!started) {
            watch_log()->debug("fs_watch add {} failed: {}", folder.string(), started.error());
            continue;
        }
        // A fresh watch (also of a folder re-created under a watched path) counts from one.
        auto& count = counts_[folder];
        // Two more adds of a fresh folder take it from 1 to 3; if its watch was then lost and is
        // made anew, the old 3 is replaced by 1.
        count = *started ? 1 : count + 1;
        // Must come before the add below, or the new name would be erased with the old ones.
        if (*started) aliases_->forget(folder);
        // The canonical name is in each batch anyway, so only a differing one is stored.
        if (name != workspace::display_path(folder)) aliases_->add(folder, name);
    }
    return {};
}

Status FsWatchState::start_batches(const Emit& emit) {
    if (channel_) return {};
    auto channel = std::make_shared<Channel>();
    thread_ = TRY(try_named_jthread(kWatchThreadName, [channel, aliases = aliases_, emit] {
        run_batches(channel, aliases, emit);
    }));
    // Stored only once the thread runs: after a failed start it is still null and the next call
    // tries again. The thread shares the channel and names and holds no pointer to this state.
    channel_ = std::move(channel);
    return {};
}

Status FsWatchState::add_tree(const std::string& root, const workspace::WorkspaceEnv& env,
                              const workspace::WorkspaceRegistry& registry, const Emit& emit) {
    // The file watcher follows this machine's folders only.
    if (env.is_wsl()) return {};
    auto canonical = workspace::canonicalize_host(workspace::to_host_path(root, env), env);
    if (!canonical) return {};
    struct stat st {};
    if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    if (!registry.is_authorized(*canonical)) return {};

    std::lock_guard lock(mu_);
    if (shut_down_) return {};
    if (!trees_) {
        TRY(start_batches(emit));
        auto trees = TreeWatcher::create([channel = channel_](std::vector<stdfs::path> paths) {
            // Sent as Modify because the batching loop drops Access notices.
            channel->send(platform::DirChange{platform::ChangeKind::Modify, std::move(paths)});
        });
        if (!trees) return trees.take_error();
        trees_ = std::move(*trees);
    }
    trees_->add(*canonical);
    return {};
}

void FsWatchState::remove_tree(const std::string& root, const workspace::WorkspaceEnv& env) {
    const stdfs::path host = workspace::to_host_path(root, env);
    auto canonical = workspace::canonicalize_host(host, env);
    std::lock_guard lock(mu_);
    // A root that cannot be canonicalized, such as a deleted one, is looked up by its plain host
    // path.
    if (trees_) trees_->remove(canonical ? *canonical : host);
}

size_t FsWatchState::tree_folders(const stdfs::path& canonical) {
    std::lock_guard lock(mu_);
    // The watcher finishes earlier work before it answers, and `mu_` stays held meanwhile, so
    // other calls wait.
    return trees_ ? trees_->watched(canonical) : 0;
}

void FsWatchState::remove(const std::vector<std::string>& paths,
                          const workspace::WorkspaceEnv& env) {
    std::vector<std::pair<stdfs::path, std::string>> folders;
    for (const auto& text : paths) {
        const stdfs::path host = workspace::to_host_path(text, env);
        auto canonical = workspace::canonicalize_host(host, env);
        folders.emplace_back(canonical ? std::move(*canonical) : host, page_name(text));
    }

    std::lock_guard lock(mu_);
    if (!notifier_) return;
    drop_ended_watches();
    for (const auto& [folder, name] : folders) {
        const auto it = counts_.find(folder);
        // A count of 2 falls to 1 and the watch stays; at 1, or with no count, the folder loses
        // its entry, all its names and its watch.
        if (it != counts_.end() && it->second >= 2) {
            --it->second;
            aliases_->remove(folder, name);
            continue;
        }
        if (it != counts_.end()) counts_.erase(it);
        aliases_->forget(folder);
        (void)notifier_->unwatch(folder);
    }
}

std::optional<uint64_t> FsWatchState::count_of(const stdfs::path& canonical) {
    std::lock_guard lock(mu_);
    drop_ended_watches();
    const auto it = counts_.find(canonical);
    if (it == counts_.end()) return std::nullopt;
    return it->second;
}

Result<Json> fs_watch_remove(FsWatchState& state, const WatchArgs& a) {
    state.remove(a.paths, a.workspace);
    return Json(nullptr);
}

Result<Json> fs_watch_tree_remove(FsWatchState& state, const WatchTreeArgs& a) {
    state.remove_tree(a.root, a.workspace);
    return Json(nullptr);
}

}  // namespace tavro::fs
