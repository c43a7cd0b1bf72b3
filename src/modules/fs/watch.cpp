#include "modules/fs/watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "base/errors.hpp"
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

bool skipped_by_name(const stdfs::path& canonical) {
    const std::string name = canonical.filename().string();
    // A root ("/") has no last component and is not compared.
    if (name.empty()) return false;
    return std::find(kWatchSkipDirs.begin(), kWatchSkipDirs.end(), name) != kWatchSkipDirs.end();
}

// Adds the display form of every path of a notice; errors and mere accesses add nothing.
void add_to_batch(std::set<std::string>& batch, const Result<platform::DirChange>& change) {
    if (!change || change->kind == platform::ChangeKind::Access) return;
    for (const auto& p : change->paths) batch.insert(workspace::display_path(p));
}

}  // namespace

void FsWatchState::Channel::send(Result<platform::DirChange> change) {
    {
        std::lock_guard lock(mu);
        if (closed) return;
        queue.push_back(std::move(change));
    }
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
void FsWatchState::run_batches(std::shared_ptr<Channel> channel, Emit emit) {
    std::unique_lock lock(channel->mu);
    for (;;) {
        channel->cv.wait(lock, [&] { return channel->closed || !channel->queue.empty(); });
        if (channel->closed) return;
        const auto deadline = Clock::now() + kBatchWindow;
        channel->cv.wait_until(lock, deadline, [&] { return channel->closed; });
        if (channel->closed) return;
        std::deque<Result<platform::DirChange>> gathered = std::move(channel->queue);
        channel->queue.clear();
        lock.unlock();
        std::set<std::string> batch;
        for (const auto& change : gathered) add_to_batch(batch, change);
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

void FsWatchState::shutdown() {
    std::unique_ptr<platform::DirWatcher> notifier;
    std::shared_ptr<Channel> channel;
    std::jthread thread;
    {
        std::lock_guard lock(mu_);
        notifier = std::move(notifier_);
        channel = std::move(channel_);
        thread = std::move(thread_);
        counts_.clear();
        shut_down_ = true;
    }
    // The notifier's thread ends first, so nothing sends into a closed channel.
    notifier.reset();
    if (channel) channel->close();
    if (thread.joinable()) thread.join();
}

void FsWatchState::drop_ended_watches() {
    if (!notifier_) return;
    for (const auto& p : notifier_->take_dropped()) counts_.erase(p);
}

Status FsWatchState::add(const std::vector<std::string>& paths, const workspace::WorkspaceEnv& env,
                         const workspace::WorkspaceRegistry& registry, const Emit& emit) {
    // Filtered before the state's lock: the registry takes its own.
    std::vector<stdfs::path> folders;
    for (const auto& text : paths) {
        auto canonical = workspace::canonicalize_host(workspace::to_host_path(text, env), env);
        if (!canonical) continue;
        struct stat st {};
        if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (skipped_by_name(*canonical)) continue;
        if (!registry.is_authorized(*canonical)) continue;
        folders.push_back(std::move(*canonical));
    }
    if (folders.empty()) return {};

    std::lock_guard lock(mu_);
    if (shut_down_) return {};
    if (!notifier_) {
        auto channel = std::make_shared<Channel>();
        auto notifier = platform::DirWatcher::create(
            [channel](Result<platform::DirChange> change) { channel->send(std::move(change)); });
        if (!notifier) return notifier.take_error();
        try {
            thread_ =
                named_jthread(kWatchThreadName, [channel, emit] { run_batches(channel, emit); });
        } catch (const std::system_error& e) {
            return fail(os_error_text(e.code()));
        }
        notifier_ = std::move(*notifier);
        channel_ = std::move(channel);
    }
    drop_ended_watches();
    for (const auto& folder : folders) {
        auto started = notifier_->watch(folder);
        if (!started) {
            watch_log()->debug("fs_watch add {} failed: {}", folder.string(), started.error());
            continue;
        }
        // A fresh watch (also of a folder re-created under a watched path) counts from one.
        auto& count = counts_[folder];
        count = *started ? 1 : count + 1;
    }
    return {};
}

void FsWatchState::remove(const std::vector<std::string>& paths,
                          const workspace::WorkspaceEnv& env) {
    std::vector<stdfs::path> folders;
    for (const auto& text : paths) {
        const stdfs::path host = workspace::to_host_path(text, env);
        auto canonical = workspace::canonicalize_host(host, env);
        folders.push_back(canonical ? std::move(*canonical) : host);
    }

    std::lock_guard lock(mu_);
    if (!notifier_) return;
    drop_ended_watches();
    for (const auto& folder : folders) {
        const auto it = counts_.find(folder);
        if (it != counts_.end() && it->second >= 2) {
            --it->second;
            continue;
        }
        if (it != counts_.end()) counts_.erase(it);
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

}  // namespace tavro::fs
