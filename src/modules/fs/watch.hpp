#pragma once
// Folders the page shows, watched one level deep by reference count; their changes reach
// every window as "fs:changed" {paths}, at most one batch a second. A changed path is listed
// canonically and under every name the page watches its folder by (a folder reached through
// a link is known to the page by the link's path).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/fs/args.hpp"
#include "modules/fs/tree_watch.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "platform/dir_watch.hpp"

namespace tavro::fs {

inline constexpr const char* kChangedEvent = "fs:changed";
inline constexpr const char* kWatchThreadName = "tavro-fs-watch";

// Folder names never watched (compared exactly with a folder's last component): version
// control, dependencies, build output, caches and tool folders. A ".git" folder is watched:
// source control follows the index, HEAD and refs in it.
// clang-format off
inline constexpr std::array<std::string_view, 50> kWatchSkipDirs{
    ".hg", ".svn", ".jj", "node_modules", "bower_components", ".pnpm-store", ".yarn",
    "dist", "build", "out", ".next", ".nuxt", ".svelte-kit", ".astro", ".vite", ".turbo",
    ".parcel-cache", ".angular", ".vercel", ".netlify", ".output", ".cache", "target",
    "__pycache__", ".venv", "venv", ".tox", ".nox", ".mypy_cache", ".pytest_cache", ".ruff_cache",
    ".ipynb_checkpoints", ".eggs", ".gradle", "obj", "vendor", "_build", "deps", ".dart_tool",
    "dist-newstyle", ".stack-work", ".build", "zig-cache", "zig-out", "cmake-build-debug",
    "cmake-build-release", ".idea", "coverage", ".nyc_output", ".terraform"};
// clang-format on

// The watcher's managed state. Nothing runs until the first folder is watched; from then on
// the notifier and the batching thread live until the state goes.
class FsWatchState {
  public:
    using Emit = std::function<void(const Json& payload)>;

    FsWatchState() = default;
    ~FsWatchState();
    FsWatchState(const FsWatchState&) = delete;
    FsWatchState& operator=(const FsWatchState&) = delete;

    // Watches the authorized folders among `paths` (skip-table names, files, missing and
    // unauthorized paths are left out silently); a folder already watched counts once more.
    // `emit` broadcasts a batch; the first call that watches something keeps it.
    // Error: the notifier or its thread could not be started.
    Status add(const std::vector<std::string>& paths, const workspace::WorkspaceEnv& env,
               const workspace::WorkspaceRegistry& registry, const Emit& emit);
    // Counts each folder down once; a folder whose count ends is no longer watched.
    void remove(const std::vector<std::string>& paths, const workspace::WorkspaceEnv& env);

    // Watches the whole tree below an authorized folder of this machine (see TreeWatcher),
    // counted per folder; its changes go out in the same batches. A folder that is not
    // authorized, not a folder, or in a WSL workspace is left out silently.
    Status add_tree(const std::string& root, const workspace::WorkspaceEnv& env,
                    const workspace::WorkspaceRegistry& registry, const Emit& emit);
    void remove_tree(const std::string& root, const workspace::WorkspaceEnv& env);
    // The folders watched for a tree now (tests).
    size_t tree_folders(const std::filesystem::path& canonical);

    // Ends the notifier and the batching thread for good (also done by the destructor): a
    // later add watches nothing, so nothing outlives the event bus at exit.
    void shutdown();

    // The count of a watched folder (canonical host path); nothing when not watched.
    std::optional<uint64_t> count_of(const std::filesystem::path& canonical);

    // How long one batch gathers changes.
    static constexpr std::chrono::milliseconds kBatchWindow{1000};

  private:
    // Notices from the notifier to the batching thread; unbounded, so the notifier never
    // waits.
    struct Channel {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<Result<platform::DirChange>> queue;
        bool closed = false;

        void send(Result<platform::DirChange> change);
        void close();
    };

    // The names the page gave a watched folder other than its canonical path, each counted
    // like the folder. Read by the batching thread, which takes only this lock.
    struct Aliases {
        std::mutex mu;
        std::map<std::filesystem::path, std::map<std::string, uint64_t>> names;

        void add(const std::filesystem::path& folder, const std::string& name);
        void remove(const std::filesystem::path& folder, const std::string& name);
        void forget(const std::filesystem::path& folder);
        // The changed path under every name of its folder (or of itself, when a watched
        // folder went away).
        void names_of(const std::filesystem::path& changed, std::set<std::string>& out);
    };

    static void run_batches(std::shared_ptr<Channel> channel, std::shared_ptr<Aliases> aliases,
                            Emit emit);
    void drop_ended_watches();
    // The channel and its batching thread, made by the first watch. Called with mu_ held.
    Status start_batches(const Emit& emit);

    std::mutex mu_;
    std::unique_ptr<platform::DirWatcher> notifier_;
    std::unique_ptr<TreeWatcher> trees_;
    std::map<std::filesystem::path, uint64_t> counts_;
    std::shared_ptr<Aliases> aliases_ = std::make_shared<Aliases>();
    std::shared_ptr<Channel> channel_;
    std::jthread thread_;
    bool shut_down_ = false;
};

// fs_watch_remove: counts the page's folders down. Answers null.
Result<Json> fs_watch_remove(FsWatchState& state, const WatchArgs& a);
// fs_watch_tree_remove: counts a tree down. Answers null.
Result<Json> fs_watch_tree_remove(FsWatchState& state, const WatchTreeArgs& a);

}  // namespace tavro::fs
