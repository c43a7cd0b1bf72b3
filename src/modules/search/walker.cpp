/*
 * Reads folders straight from the kernel, filters their names and hands the entries to a visitor.
 * Reader does the reading for all callers and keeps no per-folder state of its own; each result
 * goes into a FolderListing, whose node carries the ignore rules down to the subfolders.
 * OrderedWalk yields on one thread while helpers fill the folders it will need next. walk_parallel
 * instead lets its workers share a stack of folders and visit entries as they read them.
 * FolderReader exposes the same reading one folder at a time.
 */
#include "modules/search/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "base/threads.hpp"
#include "modules/search/deps.hpp"
#include "modules/search/ignore.hpp"

namespace tavro::search {

namespace {

using Child = FolderListing::Child;
using Listing = FolderListing;

// Used when the folder listing does not give the type. The caller stats without following links,
// so a link shows as Symlink whatever it points to.
EntryKind entry_kind(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return EntryKind::Dir;
    if (S_ISLNK(st.st_mode)) return EntryKind::Symlink;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

// What every walker shares: the root, the options and the ignore rules.
class Reader {
  public:
    Reader(const std::string& root, const WalkOptions& options) : root_(root), options_(options) {
        prefix_ = root_;
        // A root of "/" already ends in a slash and must not get a second one: "/" gives "/etc",
        // "/src" gives "/src/a".
        if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
        if (options_.ignore_files) rules_.emplace(root_, options_.deps);
    }

    std::string path_of(std::string_view rel) const {
        std::string p;
        path_into(rel, p);
        return p;
    }
    // Fills a buffer the caller can use again, which saves an allocation per entry in the walks.
    // An empty `rel` gives the root just as it was passed in, with no slash added.
    void path_into(std::string_view rel, std::string& out) const {
        if (rel.empty()) {
            out.assign(root_);
            return;
        }
        out.assign(prefix_);
        out.append(rel);
    }

    // Trailing slashes are dropped first, so "/srv/app/" gives "app". The view points into root_
    // and lives as long as the Reader.
    std::string_view root_name() const {
        std::string_view r = root_;
        while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
        const size_t slash = r.rfind('/');
        return slash == std::string_view::npos ? r : r.substr(slash + 1);
    }

    IgnoreNodePtr above_root() const { return rules_ ? rules_->above_root() : nullptr; }
    DepLog* deps() const { return options_.deps; }
    // A folder whose entries are yielded: what the built-in names left out of it counts.
    void note_skipped(const Listing& l) const {
        if (options_.skipped && l.skipped)
            options_.skipped->fetch_or(l.skipped, std::memory_order_relaxed);
    }
    bool records_state() const { return options_.deps != nullptr; }

    // Whether a folder at `depth` is read.
    bool reads(unsigned depth) const { return !options_.max_depth || depth < *options_.max_depth; }

    // The children of a folder that pass the filters, and the rules inside it.
    void read(std::string_view dir_rel, const IgnoreNodePtr& parent, Listing& out, bool sort,
              bool record_state, DepLog* deps) const {
        // `out` may hold an earlier folder. Clearing keeps the buffers' capacity, and setting
        // every field here means that an early return leaves an empty listing with the parent's
        // rules.
        out.arena.clear();
        out.children.clear();
        out.node = parent;
        out.state = {};
        out.ignore_files = 0;
        out.skipped = 0;
        // The scratch buffers are per thread because several threads call read on one Reader. They
        // are free again when it returns, as read does not call itself.
        thread_local std::string dir_path;
        path_into(dir_rel, dir_path);
        // Only the root may be a symbolic link. A folder that was replaced by a link after its
        // parent was listed fails to open here instead of leading the walk elsewhere.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir_rel.empty() ? 0 : O_NOFOLLOW);
        const int fd = ::open(dir_path.c_str(), flags);
        if (record_state) {
            // The folder's state before its names are read: any later change shows.
            struct stat st {};
            // A folder that cannot be opened still gets a state, taken by path.
            out.state =
                fd >= 0 && ::fstat(fd, &st) == 0 ? FileState::of(st) : FileState::probe(dir_path);
        }
        if (fd < 0) return;
        // Names first, in one buffer; filters that need the ignore rules come after, once
        // the folder's own ignore files are known. getdents64 straight away: no DIR object,
        // no extra fstat and fcntl per folder.
        struct Raw {
            uint32_t at, len;
            EntryKind kind;
            uint64_t ino;
        };
        thread_local std::string names;
        thread_local std::vector<Raw> raw;
        thread_local std::vector<char> buf(64 * 1024);
        names.clear();
        raw.clear();
        bool has_dot_ignore = false, has_gitignore = false, has_git = false;
        for (;;) {
            const ssize_t got = ::getdents64(fd, buf.data(), buf.size());
            // Zero is the end of the folder and a negative value an error; either way the names
            // collected so far are used.
            if (got <= 0) break;
            for (ssize_t off = 0; off < got;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buf.data() + off);
                // Records differ in length, so this is the only step to the next one. It has to
                // come before the `continue`s below, or the loop would stay on the same record.
                off += e->d_reclen;
                const std::string_view n = e->d_name;
                if (n == "." || n == "..") continue;
                // The ignore files are noted before the hidden test, so their rules apply even
                // when dot names are not yielded.
                if (n[0] == '.') {
                    if (n == ".ignore") {
                        has_dot_ignore = true;
                    } else if (n == ".gitignore") {
                        has_gitignore = true;
                    } else if (n == ".git") {
                        has_git = true;
                        continue;  // the repository's own files, never the project's
                    }
                    if (!options_.hidden) continue;
                }
                EntryKind kind;
                switch (e->d_type) {
                    case DT_DIR:
                        kind = EntryKind::Dir;
                        break;
                    case DT_LNK:
                        kind = EntryKind::Symlink;
                        break;
                    case DT_REG:
                        kind = EntryKind::File;
                        break;
                    // Some file systems leave the type out, and only then is a stat per entry paid
                    // for. An entry that cannot be examined is dropped.
                    case DT_UNKNOWN: {
                        struct stat st {};
                        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                        kind = entry_kind(st);
                        break;
                    }
                    default:
                        kind = EntryKind::Other;
                        break;
                }
                // Offsets rather than views, because `names` may move as it grows.
                raw.push_back({static_cast<uint32_t>(names.size()), static_cast<uint32_t>(n.size()),
                               kind, e->d_ino});
                names.append(n);
            }
        }
        ::close(fd);
        out.ignore_files = static_cast<uint8_t>((has_dot_ignore ? Listing::kDotIgnore : 0) |
                                                (has_gitignore ? Listing::kGitignore : 0) |
                                                (has_git ? Listing::kGit : 0));

        // Has to follow the whole name loop, since the three flags are only final then. The node
        // it returns filters this folder's children and becomes the parent of the subfolders'
        // rules.
        if (rules_)
            out.node = rules_->enter(parent, dir_path, dir_rel, has_dot_ignore, has_gitignore,
                                     has_git, deps);
        // Without rules to apply, the match per child is skipped.
        const bool check = out.node && !out.node->empty();
        // The built-in names apply only where the project says nothing itself.
        const bool skip =
            !options_.skip_names.empty() && !(out.node && out.node->has_project_rules());
        if (sort) {
            // Compares names byte by byte, so "B" comes before "a" and the order does not depend
            // on the locale.
            std::sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) {
                return std::string_view(names).substr(a.at, a.len) <
                       std::string_view(names).substr(b.at, b.len);
            });
        }
        // Length of the folder's part of each relative path, with its slash. For "src" it is 4, so
        // "src/a.cpp" has rel_len 9 and name_len 5.
        const size_t base = dir_rel.empty() ? 0 : dir_rel.size() + 1;
        out.arena.reserve(raw.size() * base + names.size());
        out.children.reserve(raw.size());
        for (const Raw& r : raw) {
            const std::string_view name = std::string_view(names).substr(r.at, r.len);
            if (skip) {
                const auto& sk = options_.skip_names;
                const auto it = std::find(sk.begin(), sk.end(), name);
                if (it != sk.end()) {
                    // The bit number is the name's place in skip_names: a hit on the third name
                    // sets 4. The mask has 32 bits, so the list must not be longer than that.
                    out.skipped |= uint32_t{1} << (it - sk.begin());
                    continue;
                }
            }
            Child c;
            c.kind = r.kind;
            c.ino = r.ino;
            // The child points into the arena by offset, so it stays valid when the arena grows or
            // the listing is moved.
            c.rel_at = static_cast<uint32_t>(out.arena.size());
            c.rel_len = static_cast<uint32_t>(base + name.size());
            c.name_len = static_cast<uint32_t>(name.size());
            if (base) {
                out.arena.append(dir_rel);
                out.arena += '/';
            }
            out.arena.append(name);
            // The rules match on the full relative path, which is why it is written to the arena
            // first. An ignored child is cut off again, and the next one starts at the same
            // offset.
            if (check && out.node->match(out.rel(c), name, c.kind == EntryKind::Dir) ==
                             IgnoreMatch::Ignore) {
                out.arena.resize(c.rel_at);
                continue;
            }
            out.children.push_back(c);
        }
    }

  private:
    std::string root_;
    std::string prefix_;
    // A copy, but skip_names, skipped and deps still point to the caller's data, which must
    // outlive the Reader.
    WalkOptions options_;
    std::optional<IgnoreRules> rules_;
};

// One folder of the ordered walk. Whoever moves `state` from 0 to 1 is the only one to write
// `listing` and `tasks`; others may read them once it is 2.
struct DirTask {
    DirTask(std::string r, unsigned d, IgnoreNodePtr n)
        : rel(std::move(r)), depth(d), parent_node(std::move(n)) {}
    std::string rel;
    unsigned depth;
    IgnoreNodePtr parent_node;
    std::atomic<int> state{0};  // 0 waiting, 1 being read, 2 read
    Listing listing;
    // Empty when the depth limit stops the walk here; otherwise as long as the children, with null
    // for those that are not folders.
    std::vector<std::shared_ptr<DirTask>> tasks;  // per child: the folder to enter
};

// Entries read by helpers but not yet yielded; past this the helpers wait until the walk has
// taken them down to the low mark, so that a helper wakes for many folders at a time rather
// than once per folder.
constexpr int64_t kReadAheadEntries = 8192;
constexpr int64_t kReadAheadLow = kReadAheadEntries / 2;

// The walking thread yields and the helpers only read. When the walk reaches a folder that no
// helper has claimed, it reads that folder itself, so it waits only for reads already under way.
// That keeps the order the same for any number of helpers, including none.
class OrderedWalk {
  public:
    OrderedWalk(const Reader& reader, unsigned helpers) : reader_(reader), helpers_(helpers) {}

    void run(const std::function<bool(const WalkEntry&)>& visit) {
        const std::string root_path = reader_.path_of("");
        // The root is yielded before its folder is read, so a visitor that refuses it costs no
        // reading.
        if (!visit(WalkEntry{root_path, "", reader_.root_name(), EntryKind::Dir, 0})) return;
        if (!reader_.reads(0)) return;
        auto root = std::make_shared<DirTask>(std::string(), 0, reader_.above_root());
        // The walk is call 0, on this thread; helpers that start after it has ended just leave.
        parallel_for(helpers_ + 1, [&](size_t i) {
            if (i == 0) {
                const Quit quit(*this);  // also when the walk throws
                walk(root, visit);
            } else {
                helper();
            }
        });
    }

  private:
    // Sends the helpers home when the walk is over.
    struct Quit {
        explicit Quit(OrderedWalk& w) : walk(w) {}
        Quit(const Quit&) = delete;
        Quit& operator=(const Quit&) = delete;
        // The flag is set under the lock so that a helper cannot test it, miss the change and then
        // sleep through the notification. Without this the helpers would wait on work_cv_ after
        // the walk had ended.
        ~Quit() {
            {
                std::lock_guard lock(walk.mu_);
                walk.quit_ = true;
            }
            walk.work_cv_.notify_all();
        }
        OrderedWalk& walk;
    };

    void walk(const std::shared_ptr<DirTask>& root,
              const std::function<bool(const WalkEntry&)>& visit) {
        struct Frame {
            std::shared_ptr<DirTask> task;
            size_t next = 0;
        };
        // An explicit stack in place of recursion, so deep trees do not use up the thread's stack.
        // Each frame remembers which child comes next.
        std::vector<Frame> frames;
        std::string path;
        ensure(root);
        reader_.note_skipped(root->listing);
        if (DepLog* deps = reader_.deps()) deps->add(reader_.path_of(""), root->listing.state);
        frames.push_back({root});
        while (!frames.empty()) {
            Frame& f = frames.back();
            auto& children = f.task->listing.children;
            if (f.next >= children.size()) {
                frames.pop_back();
                continue;
            }
            const size_t at = f.next++;
            const Child& c = children[at];
            const Listing& l = f.task->listing;
            // fetch_sub returns the old value, so this holds for the one entry that takes the
            // count from 4096 to 4095, just below the helpers' limit. ahead_ changes outside the
            // lock; taking it briefly before the notification makes sure a helper that has just
            // tested the count is already asleep.
            if (helpers_ > 0 && ahead_.fetch_sub(1) == kReadAheadLow) {
                { std::lock_guard lock(mu_); }
                work_cv_.notify_all();
            }
            reader_.path_into(l.rel(c), path);
            if (!visit(WalkEntry{path, l.rel(c), l.name(c), c.kind, f.task->depth + 1})) return;
            if (!f.task->tasks.empty() && f.task->tasks[at]) {
                // Moved out so that the parent does not keep a finished subfolder's listing alive
                // until its own frame is popped.
                auto task = std::move(f.task->tasks[at]);
                ensure(task);
                reader_.note_skipped(task->listing);
                // Only folders whose entries are yielded count; those read ahead do not.
                if (DepLog* deps = reader_.deps()) deps->add(path, task->listing.state);
                // This may move the frames, so f must not be used after it.
                frames.push_back({std::move(task)});
            }
        }
    }

    // Runs once per task, on the thread that claimed it, and prepares tasks for the subfolders
    // unless the depth limit excludes them. Each gets this folder's node as its parent rules.
    void fill(DirTask& t) {
        reader_.read(t.rel, t.parent_node, t.listing, true, reader_.records_state(),
                     reader_.deps());
        const unsigned depth = t.depth + 1;
        if (reader_.reads(depth)) {
            const auto& cs = t.listing.children;
            t.tasks.resize(cs.size());
            for (size_t i = 0; i < cs.size(); ++i)
                if (cs[i].kind == EntryKind::Dir)
                    t.tasks[i] = std::make_shared<DirTask>(std::string(t.listing.rel(cs[i])), depth,
                                                           t.listing.node);
        }
        // With no helpers nobody else looks at the task, so the lock, the stack and the count are
        // left alone.
        if (helpers_ == 0) {
            t.state = 2;
            return;
        }
        // Added before the state becomes 2, so the walk cannot subtract an entry that has not been
        // counted yet.
        ahead_ += static_cast<int64_t>(t.listing.children.size());
        unsigned pushed = 0;
        {
            std::lock_guard lock(mu_);
            // Pushed in reverse because helpers take from the back: for children a, b and c, a is
            // read first, as the walk needs it first.
            for (auto it = t.tasks.rbegin(); it != t.tasks.rend(); ++it) {
                if (*it) {
                    stack_.push_back(*it);
                    ++pushed;
                }
            }
            // Stored under the lock so that the walk, waiting in ensure, cannot miss the change
            // between its test and its sleep.
            t.state = 2;
        }
        // Wake as many helpers as there are new folders, not all of them for each; none while
        // enough is read ahead (they wait for the low mark then).
        if (ahead_.load() < kReadAheadEntries)
            for (unsigned i = 0; i < std::min(pushed, helpers_); ++i) work_cv_.notify_one();
        // One wake is enough, as only the walking thread waits on done_cv_. If it is waiting for
        // another folder, it tests the state and sleeps again.
        done_cv_.notify_one();
    }

    // Returns with the listing ready. The exchange decides between the walk and the helpers: the
    // winner reads the folder, and a walk that loses waits for state 2, which may already be set.
    void ensure(const std::shared_ptr<DirTask>& t) {
        int expected = 0;
        if (t->state.compare_exchange_strong(expected, 1)) {
            fill(*t);
            return;
        }
        std::unique_lock lock(mu_);
        done_cv_.wait(lock, [&] { return t->state.load() == 2; });
    }

    // Takes folders from the back of the stack until the walk is over. Reading one pushes its
    // subfolders, so the helpers move down the tree ahead of the walk.
    void helper() {
        bool resting = false;
        for (;;) {
            std::shared_ptr<DirTask> t;
            {
                std::unique_lock lock(mu_);
                // Read ahead up to the high mark; once there, rest until the low mark.
                if (ahead_.load() >= kReadAheadEntries) resting = true;
                const int64_t limit = resting ? kReadAheadLow : kReadAheadEntries;
                work_cv_.wait(lock,
                              [&] { return quit_ || (!stack_.empty() && ahead_.load() < limit); });
                resting = false;
                if (quit_) return;
                t = std::move(stack_.back());
                stack_.pop_back();
            }
            int expected = 0;
            // The walk may have claimed this folder while it was still on the stack; the entry is
            // then simply dropped.
            if (t->state.compare_exchange_strong(expected, 1)) fill(*t);
        }
    }

    const Reader& reader_;
    const unsigned helpers_;
    // Guards stack_ and quit_. Changes to the atomics that a waiter tests are also paired with it,
    // so that wakes are not lost.
    std::mutex mu_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::vector<std::shared_ptr<DirTask>> stack_;
    // Entries of the folders read so far that the walk has not yet yielded, whichever thread read
    // them.
    std::atomic<int64_t> ahead_{0};
    bool quit_ = false;
};

}  // namespace

void walk_ordered(const std::string& root, const WalkOptions& options,
                  const std::function<bool(const WalkEntry&)>& visit) {
    const Reader reader(root, options);
    // The calling thread counts as one of the threads: 4 gives three helpers, 0 or 1 gives none.
    OrderedWalk walk(reader, options.threads > 1 ? options.threads - 1 : 0);
    walk.run(visit);
}

// Workers take folders from a shared stack, visit their children and push the subfolders back. The
// walk is over when the stack is empty and no worker still holds a folder that could add to it,
// which is what `active` counts.
void walk_parallel(const std::string& root, const WalkOptions& options,
                   const std::function<bool(unsigned worker, const WalkEntry&)>& visit) {
    const Reader reader(root, options);
    const std::string root_path = reader.path_of("");
    if (!visit(0, WalkEntry{root_path, "", reader.root_name(), EntryKind::Dir, 0})) return;
    if (!reader.reads(0)) return;

    struct Work {
        std::string rel;
        unsigned depth;
        IgnoreNodePtr node;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Work> stack;
    stack.push_back({std::string(), 0, reader.above_root()});
    unsigned active = 0;
    std::atomic<bool> quit{false};

    auto worker = [&](unsigned index) {
        Listing listing;
        std::vector<Work> found;
        std::string path;
        for (;;) {
            Work w;
            {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return quit.load() || !stack.empty() || active == 0; });
                // An empty stack here means that no folder is being read either. The wake passes
                // the news on to the workers still waiting.
                if (quit.load() || stack.empty()) {
                    cv.notify_all();
                    return;
                }
                w = std::move(stack.back());
                stack.pop_back();
                // Counted under the same lock as the pop; otherwise another worker could see an
                // empty stack with nobody active and leave too early.
                ++active;
            }
            reader.read(w.rel, w.node, listing, false, reader.records_state(), reader.deps());
            reader.note_skipped(listing);
            const unsigned depth = w.depth + 1;
            const bool enter = reader.reads(depth);
            // Subfolders are gathered here first, so the lock is taken once per folder and not
            // once per subfolder.
            found.clear();
            for (const auto& c : listing.children) {
                if (quit.load(std::memory_order_relaxed)) break;
                const std::string_view rel = listing.rel(c);
                reader.path_into(rel, path);
                if (!visit(index, WalkEntry{path, rel, listing.name(c), c.kind, depth})) {
                    quit = true;
                    break;
                }
                // The path is copied because the next read clears the listing's arena.
                if (enter && c.kind == EntryKind::Dir)
                    found.push_back({std::string(rel), depth, listing.node});
            }
            {
                std::lock_guard lock(mu);
                if (!quit.load()) {
                    for (auto& f : found) stack.push_back(std::move(f));
                }
                // Lowered only after the new folders are on the stack, under the same lock, so the
                // others cannot take a pause for the end.
                --active;
            }
            cv.notify_all();
        }
    };

    // A thread count of 0 still gives one worker, which does the whole walk.
    parallel_for(std::max(1u, options.threads), [&](size_t i) {
        try {
            worker(static_cast<unsigned>(i));
        } catch (...) {
            // The others wait for this one's folder otherwise.
            quit = true;
            { std::lock_guard lock(mu); }
            // quit is set outside the lock, so the lock is taken and released first: a worker that
            // has just tested it is then asleep and gets this wake.
            cv.notify_all();
            throw;
        }
    });
}

struct FolderReader::Impl {
    Impl(const std::string& root, const WalkOptions& options) : reader(root, options) {}
    Reader reader;
};

FolderReader::FolderReader(const std::string& root, const WalkOptions& options)
    : impl_(std::make_unique<Impl>(root, options)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
FolderReader::~FolderReader() = default;

IgnoreNodePtr FolderReader::above_root() const {
    return impl_->reader.above_root();
}

std::string FolderReader::path_of(std::string_view rel) const {
    return impl_->reader.path_of(rel);
}

void FolderReader::read(std::string_view dir_rel, const IgnoreNodePtr& parent, FolderListing& out,
                        bool sort, DepLog* deps) const {
    // The folder's state is recorded even without `deps`, so that a caller can compare it later.
    impl_->reader.read(dir_rel, parent, out, sort, true, deps);
}

// With 16 processors and a cap of 8 the answer is 8. A cap of 0 gives 0, which both walks treat as
// one thread.
unsigned worker_count(unsigned cap) {
    const unsigned n = usable_cpus();
    if (n == 0) return 1;
    return std::min(n, cap);
}

}  // namespace tavro::search
