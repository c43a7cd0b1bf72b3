#include "modules/fs/tree_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "base/threads.hpp"
#include "modules/search/file_index.hpp"
#include "modules/search/ignore.hpp"
#include "modules/search/walker.hpp"
#include "platform/inotify.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using platform::InotifyFds;
using search::IgnoreNodePtr;

std::shared_ptr<spdlog::logger> tree_watch_log() {
    static auto logger = log::get("tavro_lib::modules::fs::watch");
    return logger;
}

// Entries created, deleted, renamed, written or changed in their mode, and the folder itself
// going away; links are never followed below the root.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                           IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_EXCL_UNLINK;

bool is_rules_name(std::string_view name) {
    return name == ".gitignore" || name == ".ignore";
}

std::string child_rel(const std::string& dir, std::string_view name) {
    return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

class InotifyTreeWatcher final : public TreeWatcher {
  public:
    InotifyTreeWatcher(InotifyFds fds, Report report)
        : fds_(std::move(fds)), report_(std::move(report)) {}

    ~InotifyTreeWatcher() override {
        post([this] { stopping_ = true; });
        if (thread_.joinable()) thread_.join();
        for (auto& [root, tree] : trees_) search::give_tree_watches(tree->wd_of.size());
    }

    Status start() {
        thread_ = TRY(try_named_jthread(kTreeWatchThreadName, [this] { run(); }));
        return {};
    }

    void add(const stdfs::path& root) override {
        post([this, root] {
            auto& tree = trees_[root];
            if (tree) {
                ++tree->count;
                return;
            }
            tree = std::make_unique<Tree>(root);
            walk(*tree, "", tree->reader->above_root());
        });
    }

    void remove(const stdfs::path& root) override {
        post([this, root] {
            const auto it = trees_.find(root);
            if (it == trees_.end()) return;
            if (--it->second->count > 0) return;
            Tree& tree = *it->second;
            for (const auto& [rel, wd] : tree.wd_of) release(tree, wd);
            search::give_tree_watches(tree.wd_of.size());
            trees_.erase(it);
        });
    }

    size_t watched(const stdfs::path& root) override {
        std::promise<size_t> answer;
        auto got = answer.get_future();
        post([&] {
            const auto it = trees_.find(root);
            answer.set_value(it == trees_.end() ? 0 : it->second->wd_of.size());
        });
        return got.get();
    }

  private:
    struct Tree {
        explicit Tree(stdfs::path r) : root(std::move(r)) {
            search::WalkOptions options;
            options.hidden = true;  // git lists hidden files too
            options.ignore_files = true;
            reader = std::make_unique<search::FolderReader>(root.string(), options);
        }
        stdfs::path root;
        size_t count = 1;
        std::unique_ptr<search::FolderReader> reader;
        std::map<std::string, int> wd_of;  // folder rel -> watch
    };

    // A watched folder of a tree, with the rules around it.
    struct Folder {
        Tree* tree;
        std::string rel;
        IgnoreNodePtr parent_node;  // what its own entries were filtered with
        IgnoreNodePtr node;         // the rules inside it
    };

    // Runs `job` on the watcher's thread.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
        }
        fds_.wake_up();
    }

    void run() {
        alignas(struct inotify_event) char buf[64 * 1024];
        pollfd fds[2] = {{fds_.inotify.get(), POLLIN, 0}, {fds_.wake.get(), POLLIN, 0}};
        while (!stopping_) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                tree_watch_log()->warn("tree watch stopped: {}", last_os_error_text());
                return;
            }
            if (fds[1].revents != 0) {
                uint64_t n = 0;
                (void)!::read(fds_.wake.get(), &n, sizeof n);
                std::deque<std::function<void()>> jobs;
                {
                    std::lock_guard lock(mu_);
                    jobs.swap(jobs_);
                }
                for (auto& job : jobs) job();
            }
            if (fds[0].revents == 0) continue;
            const ssize_t got = ::read(fds_.inotify.get(), buf, sizeof buf);
            if (got <= 0) continue;
            std::vector<stdfs::path> changed;
            for (ssize_t off = 0; off < got;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
                handle(*ev, changed);
            }
            if (!changed.empty()) report_(std::move(changed));
        }
    }

    // Watches and reads the folder at `rel` and every folder below it that the rules keep.
    // Folders already watched keep their watch; they are read again, as their rules may have
    // changed.
    void walk(Tree& tree, const std::string& rel, IgnoreNodePtr parent_node) {
        std::vector<std::pair<std::string, IgnoreNodePtr>> todo{{rel, std::move(parent_node)}};
        search::FolderListing listing;
        while (!todo.empty()) {
            auto [dir, parent] = std::move(todo.back());
            todo.pop_back();
            auto known = tree.wd_of.find(dir);
            int wd = known == tree.wd_of.end() ? -1 : known->second;
            if (wd < 0) {
                // Watched before it is read: nothing created meanwhile goes unseen.
                if (!search::take_tree_watch()) {
                    tree_watch_log()->debug("tree watch of {}: no watch left for {}",
                                            tree.root.string(), dir);
                    return;
                }
                const stdfs::path path = dir.empty() ? tree.root : tree.root / dir;
                // The root may be reached through a link; the folders below it never are.
                wd = ::inotify_add_watch(fds_.inotify.get(), path.c_str(),
                                         dir.empty() ? kMask : kMask | IN_DONT_FOLLOW);
                if (wd < 0) {
                    search::give_tree_watches(1);
                    continue;
                }
                tree.wd_of[dir] = wd;
            }
            tree.reader->read(dir, parent, listing, false);
            auto& folders = owners_[wd];
            auto mine = std::find_if(folders.begin(), folders.end(),
                                     [&](const Folder& f) { return f.tree == &tree; });
            if (mine == folders.end()) {
                folders.push_back(Folder{&tree, dir, parent, listing.node});
            } else {
                mine->rel = dir;
                mine->parent_node = parent;
                mine->node = listing.node;
            }
            for (const auto& c : listing.children) {
                if (c.kind == search::EntryKind::Dir)
                    todo.emplace_back(std::string(listing.rel(c)), listing.node);
            }
        }
    }

    // Drops the tree's part of a watch; the watch itself ends with its last part.
    void release(Tree& tree, int wd) {
        const auto it = owners_.find(wd);
        if (it == owners_.end()) return;
        std::erase_if(it->second, [&](const Folder& f) { return f.tree == &tree; });
        if (it->second.empty()) {
            owners_.erase(it);
            ::inotify_rm_watch(fds_.inotify.get(), wd);
        }
    }

    // Ends the tree's watches of the folder at `rel` and below it (it moved away or went).
    void drop(Tree& tree, const std::string& rel) {
        auto end_watch = [&](std::map<std::string, int>::iterator it) {
            release(tree, it->second);
            search::give_tree_watches(1);
            return tree.wd_of.erase(it);
        };
        if (const auto it = tree.wd_of.find(rel); it != tree.wd_of.end()) end_watch(it);
        const std::string below = rel + "/";
        for (auto it = tree.wd_of.lower_bound(below);
             it != tree.wd_of.end() && it->first.starts_with(below);) {
            it = end_watch(it);
        }
    }

    void handle(const struct inotify_event& ev, std::vector<stdfs::path>& changed) {
        if (ev.mask & IN_Q_OVERFLOW) {
            // Changes were lost: every tree is read again and counts as changed.
            for (auto& [root, tree] : trees_) {
                walk(*tree, "", tree->reader->above_root());
                changed.push_back(root);
            }
            return;
        }
        const auto it = owners_.find(ev.wd);
        if (it == owners_.end()) return;
        if (ev.mask & IN_IGNORED) {
            // The folder is gone (or left the file system): its watch ended with it.
            for (const Folder& f : it->second) {
                f.tree->wd_of.erase(f.rel);
                search::give_tree_watches(1);
                changed.push_back(f.rel.empty() ? f.tree->root : f.tree->root / f.rel);
            }
            owners_.erase(it);
            return;
        }
        // A folder that moves is heard of in the folders it left and reached (below).
        if (ev.mask & IN_MOVE_SELF) return;
        if (ev.len == 0) return;
        const std::string_view name = ev.name;
        if (name == ".git") return;  // the repository's own state is watched apart
        const bool is_dir = (ev.mask & IN_ISDIR) != 0;
        // Copies: walking below may add watches and move the vector.
        const std::vector<Folder> folders = it->second;
        for (const Folder& f : folders) {
            const std::string rel = child_rel(f.rel, name);
            const stdfs::path path = f.tree->root / rel;
            if (is_dir && (ev.mask & (IN_MOVED_FROM | IN_DELETE))) drop(*f.tree, rel);
            if (is_rules_name(name)) {
                // What is ignored below changed: read the folder's subtree again.
                walk(*f.tree, f.rel, f.parent_node);
                changed.push_back(path);
                continue;
            }
            if (f.node && !f.node->empty() &&
                f.node->match(rel, name, is_dir) == search::IgnoreMatch::Ignore) {
                continue;  // build output and the like
            }
            if (is_dir && (ev.mask & (IN_CREATE | IN_MOVED_TO))) walk(*f.tree, rel, f.node);
            changed.push_back(path);
        }
    }

    InotifyFds fds_;
    Report report_;
    std::jthread thread_;

    std::mutex mu_;
    std::deque<std::function<void()>> jobs_;

    // The watcher thread's own.
    bool stopping_ = false;
    std::map<stdfs::path, std::unique_ptr<Tree>> trees_;
    std::unordered_map<int, std::vector<Folder>> owners_;
};

}  // namespace

Result<std::unique_ptr<TreeWatcher>> TreeWatcher::create(Report report) {
    return platform::start_inotify_watcher<TreeWatcher, InotifyTreeWatcher>(std::move(report));
}

}  // namespace tavro::fs
