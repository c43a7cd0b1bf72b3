#include "modules/search/file_index.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/runtime.hpp"
#include "base/text.hpp"
#include "modules/search/commands.hpp"
#include "modules/search/deps.hpp"
#include "modules/search/walker.hpp"

namespace tavro::search {

namespace {

constexpr size_t kKeptLists = 4;
// A change this close before a read may share its timestamp with a later, unseen change.
constexpr int64_t kRacyWindowNs = 3'000'000'000;
constexpr unsigned kThreads = 8;
constexpr uint32_t kNoIndex = UINT32_MAX;
constexpr size_t kMaxRel = (1u << 24) - 1;

std::atomic<size_t> g_cap{kSearchIndexCap};
std::atomic<size_t> g_watch_limit{SIZE_MAX};
std::atomic<size_t> g_watches_held{0};
// The most folders all whole-tree watches of the process hold together: the system's watches
// are shared with every other program of the user (the explorer's own watcher among them), so
// these take an eighth at most.
constexpr size_t kMaxWatches = 20000;

size_t default_watch_limit() {
    static const size_t limit = [] {
        size_t user = 8192;  // the system's smallest default
        if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
            unsigned long v = 0;
            if (std::fscanf(f, "%lu", &v) == 1 && v > 0) user = v;
            std::fclose(f);
        }
        return std::min(kMaxWatches, user / 8);
    }();
    return limit;
}

// One folder whose entries are in the list.
struct Folder {
    uint32_t item = kNoIndex;    // its own entry (kNoIndex for the root)
    uint32_t parent = kNoIndex;  // the folder record it lies in
    uint32_t depth = 0;
    int wd = -1;  // its watch; -1: its times tell whether it changed
    bool alive = true;
    uint8_t ignore_files = 0;  // FolderListing's bits, when read
    uint32_t skipped = 0;      // the built-in names it left out
    uint64_t listed_ino = 0;   // the inode its parent listed it with
    FileState state;           // when read
    int64_t read_ns = 0;
    IgnoreNodePtr parent_node;       // the rules its entries were filtered with
    IgnoreNodePtr node;              // the rules inside it
    std::vector<uint32_t> children;  // items
    // The files its rules were read from that its own watch does not cover (a repository's
    // exclude file and configuration).
    std::vector<Dependency> deps;
};

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool is_rules_name(std::string_view name) {
    return name == ".gitignore" || name == ".ignore" || name == ".git";
}

class Index {
  public:
    Index(std::string root, bool hidden) : root_(std::move(root)), hidden_(hidden) {
        prefix_ = root_;
        if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
    }
    ~Index() { close_notifier(); }
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    std::mutex mu;  // held while the list is brought up to date and used

    const PathList& list() const { return list_; }
    QueryMemo memo;

    void refresh() {
        const uint64_t version = list_.version;
        if (!reader_ || !std::all_of(root_deps_.begin(), root_deps_.end(),
                                     [](Dependency& d) { return still_holds(d, kRacyWindowNs); })) {
            build();
        } else if (!update()) {
            // Changes past the cap are taken in up to twice it; beyond, the list is truncated
            // and keeps what it holds. (Starting over would forget the files made since it was
            // made in the folders the cap left out.)
            build();
        }
        if (list_.version != version) {
            compact_if_sparse();
            note_skipped();
            count_bytes();
        }
    }

  private:
    struct Suspect {
        uint32_t folder;
        bool rules;  // its ignore files changed: the whole subtree is read again
    };

    void build() {
        list_.arena.clear();
        list_.items.clear();
        list_.live = 0;
        list_.truncated = false;
        list_.version++;
        folders_.clear();
        wd_folder_.clear();
        // A fresh notifier: no notice of the old list is left to read.
        close_notifier();
        notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watching_ = notify_fd_ >= 0;
        cap_ = g_cap.load();
        building_ = true;
        WalkOptions options;
        options.hidden = hidden_;
        options.ignore_files = true;
        options.skip_names = kWalkSkipDirs;
        DepLog log;
        options.deps = &log;
        reader_ = std::make_unique<FolderReader>(root_, options);
        root_deps_ = log.take();
        Folder root;
        root.parent_node = reader_->above_root();
        folders_.push_back(std::move(root));
        fill({0});
        building_ = false;
        // Kept for long: no room held for growth that may never come.
        list_.arena.shrink_to_fit();
        list_.items.shrink_to_fit();
        folders_.shrink_to_fit();
    }

    // Brings the list up to date folder by folder; false when it must be made afresh.
    bool update() {
        std::vector<Suspect> suspects;
        if (!take_notices(suspects)) return false;
        check_unwatched(suspects);
        if (suspects.empty()) return true;
        std::sort(suspects.begin(), suspects.end(), [&](const Suspect& a, const Suspect& b) {
            const uint32_t da = folders_[a.folder].depth, db = folders_[b.folder].depth;
            if (da != db) return da < db;
            if (a.folder != b.folder) return a.folder < b.folder;
            return a.rules > b.rules;
        });
        std::vector<uint32_t> to_fill;
        FolderListing listing;
        uint32_t last = kNoIndex;
        for (const Suspect& s : suspects) {
            if (s.folder == last) continue;  // the first of a folder's notices decides
            last = s.folder;
            if (!folders_[s.folder].alive) continue;  // dropped with a changed parent
            if (s.rules) {
                drop_children(s.folder);
                to_fill.push_back(s.folder);
                continue;
            }
            set_watch(s.folder, watch(s.folder));
            DepLog log;
            reader_->read(folder_rel(folders_[s.folder]), folders_[s.folder].parent_node, listing,
                          false, &log);
            ++list_.folders_read;
            if (listing.ignore_files != folders_[s.folder].ignore_files) {
                drop_children(s.folder);
                to_fill.push_back(s.folder);
                continue;
            }
            patch(s.folder, listing, log.take(), to_fill);
        }
        if (!to_fill.empty()) fill(to_fill);
        return true;
    }

    // Reads the notices of the watched folders; false when some were lost (the list must be
    // made afresh) or a file outside the tree that the rules were read from changed.
    bool take_notices(std::vector<Suspect>& out) {
        alignas(inotify_event) char buf[64 * 1024];
        while (notify_fd_ >= 0) {
            const ssize_t got = ::read(notify_fd_, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            for (ssize_t off = 0; off < got;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) return false;
                const auto it = wd_folder_.find(ev->wd);
                if (it == wd_folder_.end()) continue;
                const uint32_t fi = it->second;
                if (ev->mask & IN_IGNORED) {
                    // The folder went away or left the file system: read it again (the
                    // notice of its parent drops it).
                    wd_folder_.erase(it);
                    if (folders_[fi].wd == ev->wd) {
                        folders_[fi].wd = -1;
                        give_watch();
                    }
                    out.push_back({fi, false});
                    continue;
                }
                const std::string_view name = ev->len ? std::string_view(ev->name) : "";
                if (ev->mask & IN_CLOSE_WRITE) {
                    // Written files change no name, unless they hold rules.
                    if (is_rules_name(name)) out.push_back({fi, true});
                    continue;
                }
                out.push_back({fi, is_rules_name(name)});
            }
        }
        // The files no watch covers: a repository's exclude file and configuration.
        for (size_t fi = 0; fi < folders_.size(); ++fi) {
            Folder& f = folders_[fi];
            if (!f.alive) continue;
            for (auto& d : f.deps) {
                if (still_holds(d, kRacyWindowNs)) continue;
                if (!d.path.starts_with(prefix_)) return false;
                out.push_back({static_cast<uint32_t>(fi), true});
            }
        }
        return true;
    }

    // Folders without a watch (the system's limit was reached): their times tell whether they
    // changed, and while a change is too recent for the times to tell, they are read again.
    // (Their ignore files are among their dependencies, checked with the others.)
    void check_unwatched(std::vector<Suspect>& out) {
        std::vector<uint32_t> unwatched;
        for (size_t fi = 0; fi < folders_.size(); ++fi)
            if (folders_[fi].alive && folders_[fi].wd < 0)
                unwatched.push_back(static_cast<uint32_t>(fi));
        if (unwatched.empty()) return;
        std::mutex mu;
        std::atomic<size_t> next{0};
        constexpr size_t kChunk = 128;
        auto check = [&] {
            std::vector<Suspect> found;
            for (;;) {
                const size_t start = next.fetch_add(kChunk);
                if (start >= unwatched.size()) break;
                const size_t end = std::min(unwatched.size(), start + kChunk);
                for (size_t k = start; k < end; ++k) {
                    const Folder& f = folders_[unwatched[k]];
                    const FileState st = FileState::probe(folder_path(f));
                    const bool racy = f.state.mtime_ns > f.read_ns - kRacyWindowNs;
                    if (racy || !(st == f.state)) found.push_back({unwatched[k], false});
                }
            }
            std::lock_guard lock(mu);
            out.insert(out.end(), found.begin(), found.end());
        };
        parallel_for(unwatched.size() < 512 ? 1 : worker_count(kThreads), [&](size_t) { check(); });
    }
    // Applies a folder's new listing: entries that went away are dropped (with everything
    // below them), new ones are added, and new folders are queued to be read. A folder listed
    // under a known name with another inode was replaced: it is read afresh.
    void patch(uint32_t fi, const FolderListing& listing, std::vector<Dependency> deps,
               std::vector<uint32_t>& to_fill) {
        std::unordered_map<std::string_view, uint32_t> old;
        old.reserve(folders_[fi].children.size());
        for (uint32_t item : folders_[fi].children) old.emplace(name_of(item), item);
        std::vector<uint32_t> kept;
        kept.reserve(listing.children.size());
        std::vector<size_t> added;  // children of the listing
        for (size_t c = 0; c < listing.children.size(); ++c) {
            const auto& child = listing.children[c];
            const bool is_dir = child.kind == EntryKind::Dir;
            const auto it = old.find(listing.name(child));
            if (it != old.end()) {
                const PathList::Item& item = list_.items[it->second];
                const bool same =
                    item.is_dir == is_dir &&
                    (item.folder == kNoIndex || folders_[item.folder].listed_ino == child.ino);
                if (same) {
                    kept.push_back(it->second);
                    old.erase(it);
                    continue;
                }
            }
            added.push_back(c);
        }
        bool changed = !old.empty() || !added.empty();
        for (const auto& entry : old) drop_item(entry.second);
        Folder& f = folders_[fi];
        f.children = std::move(kept);
        f.state = listing.state;
        f.read_ns = realtime_ns();
        f.node = listing.node;
        f.skipped = listing.skipped;
        f.deps = uncovered(fi, std::move(deps));
        for (size_t c : added) {
            const auto& child = listing.children[c];
            const uint32_t at = add_item(listing.rel(child), child.kind == EntryKind::Dir);
            if (at == kNoIndex) continue;
            folders_[fi].children.push_back(at);
            if (child.kind == EntryKind::Dir) to_fill.push_back(add_folder(at, fi, child.ino));
        }
        if (changed) list_.version++;
    }

    // Reads the given folders and everything below them. Each folder's children become
    // items, its subfolders new records. A few folders are read on the calling thread; helpers
    // join once there are several to read at a time.
    void fill(std::vector<uint32_t> start) {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<uint32_t> queue = std::move(start);
        unsigned active = 0;
        // Reads one folder from the queue; false when there was none. Called with `lock` held.
        auto step = [&](std::unique_lock<std::mutex>& lock, FolderListing& listing) {
            if (queue.empty()) return false;
            const uint32_t fi = queue.back();
            queue.pop_back();
            ++active;
            const std::string rel(folder_rel(folders_[fi]));
            const IgnoreNodePtr parent = folders_[fi].parent_node;
            // A folder read again keeps the watch it has.
            const bool watching = folders_[fi].wd < 0 && watching_ && take_watch();
            lock.unlock();
            // Watched before it is read: a change after the read cannot go unnoticed.
            const int wd = watching ? add_watch(rel) : -1;
            DepLog log;
            reader_->read(rel, parent, listing, false, &log);
            auto deps = log.take();
            lock.lock();
            if (wd == -2) watching_ = false;
            if (watching && wd < 0) give_watch();
            set_watch(fi, wd);
            apply(fi, listing, std::move(deps), queue);
            --active;
            return true;
        };
        FolderListing listing;
        {
            std::unique_lock lock(mu);
            while (queue.size() == 1) step(lock, listing);
        }
        if (queue.empty()) return;
        auto worker = [&] {
            FolderListing mine;
            std::unique_lock lock(mu);
            for (;;) {
                cv.wait(lock, [&] { return !queue.empty() || active == 0; });
                const size_t before = queue.size();
                if (!step(lock, mine)) {
                    cv.notify_all();
                    return;
                }
                if (queue.size() >= before || (queue.empty() && active == 0)) cv.notify_all();
            }
        };
        parallel_for(worker_count(kThreads), [&](size_t) { worker(); });
    }

    // A folder's listing taken into the list; its subfolders go to `queue`.
    void apply(uint32_t fi, const FolderListing& listing, std::vector<Dependency> deps,
               std::vector<uint32_t>& queue) {
        ++list_.folders_read;
        Folder& f = folders_[fi];
        f.state = listing.state;
        f.read_ns = realtime_ns();
        f.node = listing.node;
        f.ignore_files = listing.ignore_files;
        f.skipped = listing.skipped;
        f.deps = uncovered(fi, std::move(deps));
        f.children.clear();
        f.children.reserve(listing.children.size());
        for (const auto& c : listing.children) {
            const bool is_dir = c.kind == EntryKind::Dir;
            const uint32_t at = add_item(listing.rel(c), is_dir);
            if (at == kNoIndex) continue;
            folders_[fi].children.push_back(at);
            if (is_dir) queue.push_back(add_folder(at, fi, c.ino));
        }
        list_.version++;
    }

    // The dependencies a folder's own watch does not cover: files in it are covered (their
    // creation, removal, renaming and writing are noticed), others are not.
    std::vector<Dependency> uncovered(uint32_t fi, std::vector<Dependency> deps) const {
        if (folders_[fi].wd < 0) return deps;
        const std::string dir = folder_path(folders_[fi]);
        std::erase_if(deps, [&](const Dependency& d) {
            return d.path.size() > dir.size() + 1 && d.path.starts_with(dir) &&
                   d.path[dir.size()] == '/' &&
                   d.path.find('/', dir.size() + 1) == std::string::npos;
        });
        return deps;
    }

    // A watch on the folder at `rel`: its descriptor, -1 when it cannot be watched, -2 when
    // the system's limit is reached (no further folder is watched; times tell instead).
    int add_watch(std::string_view rel) const {
        const std::string path = reader_->path_of(rel);
        // The root may be reached through a link; the folders below it never are.
        const uint32_t mask = rel.empty() ? kWatchMask & ~IN_DONT_FOLLOW : kWatchMask;
        const int wd = ::inotify_add_watch(notify_fd_, path.c_str(), mask);
        if (wd >= 0) return wd;
        return errno == ENOSPC || errno == ENOMEM ? -2 : -1;
    }

    // Watches a folder again when it lost its watch (before it is read again).
    int watch(uint32_t fi) {
        if (folders_[fi].wd >= 0) return folders_[fi].wd;
        if (!watching_ || !take_watch()) return -1;
        const int wd = add_watch(folder_rel(folders_[fi]));
        if (wd == -2) watching_ = false;
        if (wd < 0) give_watch();
        return wd;
    }

    // One watch from the process's budget, counted as this list's; false when none is left.
    bool take_watch() {
        if (!take_tree_watch()) return false;
        ++held_;
        return true;
    }
    void give_watch() {
        --held_;
        give_tree_watches(1);
    }

    // Ends the notifier: its watches go with it, back to the budget.
    void close_notifier() {
        if (notify_fd_ >= 0) ::close(notify_fd_);
        notify_fd_ = -1;
        give_tree_watches(held_);
        held_ = 0;
    }

    void set_watch(uint32_t fi, int wd) {
        if (wd < 0) return;
        Folder& f = folders_[fi];
        if (f.wd >= 0 && f.wd != wd) wd_folder_.erase(f.wd);
        f.wd = wd;
        wd_folder_[wd] = fi;
    }

    uint32_t add_item(std::string_view rel, bool is_dir) {
        // The cap bounds what the list is made with. Past it the folders alone are still taken
        // in (up to half the cap more), read and watched, so that a file made later in a folder
        // whose files were left out shows too: that folder is then read again and its entries
        // patched in. What changes in the tree afterwards is taken in beyond the cap, up to
        // twice it, so a new file shows while the list has room.
        const size_t most = !building_ ? 2 * cap_ : is_dir ? cap_ + cap_ / 2 : cap_;
        if (list_.live >= most) {
            list_.truncated = true;
            return kNoIndex;
        }
        if (rel.size() > kMaxRel) return kNoIndex;
        PathList::Item item{};
        item.at = static_cast<uint32_t>(list_.arena.size());
        if (text::is_valid_utf8(rel))
            list_.arena.append(rel);
        else
            list_.arena.append(text::utf8_lossy(rel));
        item.len = static_cast<uint32_t>(list_.arena.size() - item.at) & kMaxRel;
        item.is_dir = is_dir;
        item.alive = 1;
        item.folder = kNoIndex;
        item.chars = char_mask(list_.rel(item));
        list_.items.push_back(item);
        ++list_.live;
        return static_cast<uint32_t>(list_.items.size() - 1);
    }

    uint32_t add_folder(uint32_t item, uint32_t parent, uint64_t ino) {
        Folder f;
        f.item = item;
        f.parent = parent;
        f.depth = folders_[parent].depth + 1;
        f.parent_node = folders_[parent].node;
        f.listed_ino = ino;
        folders_.push_back(std::move(f));
        const auto fi = static_cast<uint32_t>(folders_.size() - 1);
        list_.items[item].folder = fi;
        return fi;
    }

    void drop_item(uint32_t item) {
        auto& it = list_.items[item];
        if (!it.alive) return;
        it.alive = 0;
        --list_.live;
        if (it.folder != kNoIndex) {
            Folder& f = folders_[it.folder];
            drop_children(it.folder);
            f.alive = false;
            f.deps.clear();
            f.node.reset();
            f.parent_node.reset();
            if (f.wd >= 0) {
                ::inotify_rm_watch(notify_fd_, f.wd);
                wd_folder_.erase(f.wd);
                f.wd = -1;
                give_watch();
            }
        }
    }

    void drop_children(uint32_t fi) {
        std::vector<uint32_t> children = std::move(folders_[fi].children);
        folders_[fi].children.clear();
        for (uint32_t item : children) drop_item(item);
        list_.version++;
    }

    // Packs the list once most of it is dead entries.
    void compact_if_sparse() {
        const size_t dead = list_.items.size() - list_.live;
        if (dead < 4096 || dead < list_.live) return;
        std::vector<uint32_t> moved(list_.items.size(), kNoIndex);
        std::string arena;
        std::vector<PathList::Item> items;
        arena.reserve(list_.arena.size());
        items.reserve(list_.live);
        for (size_t i = 0; i < list_.items.size(); ++i) {
            const auto& it = list_.items[i];
            if (!it.alive) continue;
            PathList::Item copy = it;
            copy.at = static_cast<uint32_t>(arena.size());
            arena.append(list_.rel(it));
            moved[i] = static_cast<uint32_t>(items.size());
            items.push_back(copy);
        }
        std::vector<uint32_t> folder_moved(folders_.size(), kNoIndex);
        std::vector<Folder> folders;
        for (size_t i = 0; i < folders_.size(); ++i) {
            if (!folders_[i].alive) continue;
            folder_moved[i] = static_cast<uint32_t>(folders.size());
            folders.push_back(std::move(folders_[i]));
        }
        wd_folder_.clear();
        for (size_t i = 0; i < folders.size(); ++i) {
            Folder& f = folders[i];
            if (f.item != kNoIndex) f.item = moved[f.item];
            if (f.parent != kNoIndex) f.parent = folder_moved[f.parent];
            for (auto& c : f.children) c = moved[c];
            if (f.wd >= 0) wd_folder_[f.wd] = static_cast<uint32_t>(i);
        }
        for (auto& it : items)
            if (it.folder != kNoIndex) it.folder = folder_moved[it.folder];
        list_.arena = std::move(arena);
        list_.items = std::move(items);
        folders_ = std::move(folders);
        list_.version++;
    }

    void count_bytes() {
        size_t b = list_.arena.capacity() + list_.items.capacity() * sizeof(PathList::Item) +
                   folders_.capacity() * sizeof(Folder) +
                   wd_folder_.size() * (sizeof(int) + sizeof(uint32_t) + 2 * sizeof(void*));
        for (const auto& f : folders_) {
            b += f.children.capacity() * sizeof(uint32_t);
            for (const auto& d : f.deps) b += sizeof(Dependency) + d.path.capacity();
        }
        list_.bytes = b;
    }

    // After a change: what the built-in names leave out now.
    void note_skipped() {
        uint32_t mask = 0;
        for (const auto& f : folders_)
            if (f.alive) mask |= f.skipped;
        list_.skipped = mask;
    }

    std::string_view folder_rel(const Folder& f) const {
        return f.item == kNoIndex ? std::string_view() : list_.rel(list_.items[f.item]);
    }
    std::string folder_path(const Folder& f) const {
        return f.item == kNoIndex ? root_ : prefix_ + std::string(folder_rel(f));
    }
    std::string_view name_of(uint32_t item) const {
        const std::string_view rel = list_.rel(list_.items[item]);
        const size_t slash = rel.rfind('/');
        return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    }

    std::string root_;
    std::string prefix_;
    bool hidden_;
    size_t cap_ = kSearchIndexCap;
    int notify_fd_ = -1;
    bool watching_ = false;  // folders are still being watched
    size_t held_ = 0;        // watches taken from the process's budget
    bool building_ = false;
    std::unordered_map<int, uint32_t> wd_folder_;
    std::unique_ptr<FolderReader> reader_;
    std::vector<Dependency> root_deps_;
    std::vector<Folder> folders_;
    PathList list_;
};

struct Kept {
    std::string key;
    std::shared_ptr<Index> index;
};

std::mutex g_mu;
std::list<Kept> g_kept;  // most recently used first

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

std::shared_ptr<Index> index_for(const std::string& root, bool hidden) {
    const std::string key = cache_key(root, hidden);
    std::lock_guard lock(g_mu);
    for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
        if (it->key == key) {
            g_kept.splice(g_kept.begin(), g_kept, it);
            return it->index;
        }
    }
    auto index = std::make_shared<Index>(root, hidden);
    g_kept.push_front({key, index});
    if (g_kept.size() > kKeptLists) g_kept.pop_back();
    return index;
}

}  // namespace

void with_search_candidates(const std::string& host_root, bool show_hidden,
                            const std::function<void(const PathList&, QueryMemo&)>& use) {
    const auto index = index_for(host_root, show_hidden);
    std::lock_guard lock(index->mu);
    index->refresh();
    use(index->list(), index->memo);
}

void prepare_search_candidates(const std::string& host_root, bool show_hidden) {
    const auto index = index_for(host_root, show_hidden);
    std::lock_guard lock(index->mu);
    index->refresh();
}

void clear_search_candidates() {
    std::lock_guard lock(g_mu);
    g_kept.clear();
}

void set_search_index_cap(size_t cap) {
    g_cap = cap ? cap : kSearchIndexCap;
}

void set_search_index_watches(size_t most) {
    g_watch_limit = most;
}

bool take_tree_watch() {
    const size_t limit =
        g_watch_limit.load() == SIZE_MAX ? default_watch_limit() : g_watch_limit.load();
    size_t held = g_watches_held.load();
    do {
        if (held >= limit) return false;
    } while (!g_watches_held.compare_exchange_weak(held, held + 1));
    return true;
}

void give_tree_watches(size_t n) {
    g_watches_held.fetch_sub(n);
}

size_t tree_watches_held() {
    return g_watches_held.load();
}

}  // namespace tavro::search
