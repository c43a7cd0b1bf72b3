// The commit log and the detail of one commit.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "modules/git/commands.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower_ascii(std::string_view bytes) {
    return text::ascii_lower(text::utf8_lossy(bytes));
}

// How long a walk waits for its next page, and how many stay open at once.
constexpr auto kWalkIdle = std::chrono::seconds(120);
constexpr size_t kKeptWalks = 4;

// One `git log` kept running between pages: each page reads on where the last one stopped,
// instead of a new git walking again past every commit already shown. git waits on its full
// pipe meanwhile.
class LogWalk {
  public:
    LogWalk(RunTarget target, platform::Child child, std::string from, uint64_t position)
        : target_(std::move(target)),
          child_(std::move(child)),
          from_(std::move(from)),
          position_(position) {}

    const RunTarget& target() const { return target_; }
    // Its first commit is not known (it started from HEAD past some commits).
    void forget_start() { keep_ = false; }
    // The commit the walk started at (its first commit shown when it started at HEAD), and
    // how many commits of it were handed out.
    const std::string& from() const { return from_; }
    uint64_t position() const { return position_; }
    bool ended() const { return ended_; }
    Clock::time_point used() const { return used_; }

    struct Page {
        std::string bytes;  // whole commit records of git's output
        bool timed_out = false;
        std::optional<int> status;  // once git ended
        std::string err;
    };

    // The next `n` commits, or fewer when the history ends; within `limit`.
    Page next(uint32_t n, std::chrono::seconds limit) {
        Page page;
        const auto deadline = Clock::now() + limit;
        size_t cut = boundary(n);
        while (cut == std::string::npos && !out_done_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                child_.kill();
                ended_ = true;
                page.timed_out = true;
                return page;
            }
            pump(static_cast<int>(std::min<int64_t>(left.count(), 1000)));
            cut = boundary(n);
        }
        if (cut == std::string::npos) {
            // The history ended: the rest is the last page, and git's answer comes with it.
            page.bytes = std::move(buf_);
            buf_.clear();
            while (!err_done_ && Clock::now() < deadline) pump(100);
            ended_ = true;
            if (auto st = child_.wait_for(std::chrono::seconds(5))) page.status = st->shell_code();
            page.err = std::move(err_);
        } else {
            page.bytes = buf_.substr(0, cut);
            buf_.erase(0, cut);
        }
        scan_at_ = 0;
        headers_ = 0;
        if (from_.empty() && keep_) {
            const size_t us = page.bytes.find('\x1f');
            if (us != std::string::npos) from_ = page.bytes.substr(0, us);
        }
        position_ += n;
        used_ = Clock::now();
        return page;
    }

  private:
    // Where the (n + 1)th header line starts in what was read, so that the first n commits
    // are whole (a commit's summary line follows its header); npos while fewer were read.
    size_t boundary(uint32_t n) {
        while (scan_at_ < buf_.size()) {
            const size_t nl = buf_.find('\n', scan_at_);
            if (nl == std::string::npos) break;
            const std::string_view line(buf_.data() + scan_at_, nl - scan_at_);
            if (line.find('\x1f') != std::string_view::npos) {
                if (headers_ == n) return scan_at_;
                ++headers_;
            }
            scan_at_ = nl + 1;
        }
        return std::string::npos;
    }

    // Reads what git has written, waiting at most `ms`.
    void pump(int ms) {
        pollfd fds[2];
        nfds_t count = 0;
        if (!out_done_) fds[count++] = {child_.stdout_pipe().get(), POLLIN, 0};
        if (!err_done_) fds[count++] = {child_.stderr_pipe().get(), POLLIN, 0};
        if (count == 0) return;
        if (::poll(fds, count, ms) <= 0) return;
        char chunk[64 * 1024];
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            const bool is_out = !out_done_ && fds[i].fd == child_.stdout_pipe().get();
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                (is_out ? out_done_ : err_done_) = true;
                continue;
            }
            if (is_out) {
                buf_.append(chunk, static_cast<size_t>(got));
            } else if (err_.size() < kOutputCap) {
                err_.append(chunk, std::min(static_cast<size_t>(got), kOutputCap - err_.size()));
            }
        }
    }

    RunTarget target_;
    platform::Child child_;
    std::string from_;
    uint64_t position_;
    std::string buf_;     // read, not yet handed out
    size_t scan_at_ = 0;  // the lines of buf_ before this are counted in headers_
    uint32_t headers_ = 0;
    std::string err_;
    bool out_done_ = false, err_done_ = false, ended_ = false;
    bool keep_ = true;
    Clock::time_point used_ = Clock::now();
};

// The walks kept between pages, most recently used first; a walk in use is taken out, so no
// two pages read one walk at once. Walks left unused for kWalkIdle end.
class KeptWalks {
  public:
    std::unique_ptr<LogWalk> take(const RunTarget& target, const std::string& from,
                                  uint64_t position) {
        std::lock_guard lock(mu_);
        for (auto it = walks_.begin(); it != walks_.end(); ++it) {
            const LogWalk& w = **it;
            if (w.position() == position && w.from() == from && w.target().dir == target.dir &&
                w.target().distro == target.distro) {
                auto walk = std::move(*it);
                walks_.erase(it);
                return walk;
            }
        }
        return nullptr;
    }

    void keep(std::unique_ptr<LogWalk> walk) {
        std::unique_ptr<LogWalk> dropped;
        {
            std::lock_guard lock(mu_);
            walks_.push_front(std::move(walk));
            if (walks_.size() > kKeptWalks) {
                dropped = std::move(walks_.back());
                walks_.pop_back();
            }
            if (!reaper_) {
                reaper_ = true;
                try {
                    std::thread([this] { reap(); }).detach();
                } catch (const std::system_error&) {
                    reaper_ = false;  // the walks then end with the app or the next page
                }
            }
        }
        cv_.notify_all();
    }

  private:
    // Ends the walks nobody asked a page of for kWalkIdle; leaves once none is kept.
    void reap() {
        set_thread_name("tavro-git-walks");
        std::unique_lock lock(mu_);
        while (!walks_.empty()) {
            Clock::time_point oldest = Clock::time_point::max();
            for (const auto& w : walks_) oldest = std::min(oldest, w->used());
            cv_.wait_until(lock, oldest + kWalkIdle);
            std::list<std::unique_ptr<LogWalk>> idle;
            const auto now = Clock::now();
            for (auto it = walks_.begin(); it != walks_.end();) {
                if (now - (*it)->used() >= kWalkIdle) {
                    idle.push_back(std::move(*it));
                    it = walks_.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            idle.clear();  // kills the gits outside the lock
            lock.lock();
        }
        reaper_ = false;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::list<std::unique_ptr<LogWalk>> walks_;
    bool reaper_ = false;
};

KeptWalks& kept_walks() {
    static KeptWalks* walks = new KeptWalks;  // never destroyed: its reaper may outlive statics
    return *walks;
}

}  // namespace

uint32_t log_page_size(std::optional<uint64_t> limit) {
    if (!limit) return 30;
    if (*limit == 0) return 1;
    return static_cast<uint32_t>(std::min<uint64_t>(*limit, 200));
}

Result<Json> git_log(WorkspaceRegistry& reg, const LogArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    const uint32_t n = log_page_size(a.limit);
    const bool cursor = a.from_sha && !a.from_sha->empty();
    // Only a hash reaches git's argv here, so it can never be read as an option or a path.
    if (cursor && !is_hex_sha(*a.from_sha)) {
        return error::command_failed("git log", "invalid cursor sha");
    }
    const uint64_t skip = a.skip.value_or(0);
    const RunTarget target = loc.target();
    // A page continues the same walk: from the commit the first page started at, past the
    // commits already listed. Starting below the last one instead would follow only its first
    // parent and lose the side of every merge. The walk of the last page is kept open, so a
    // page deep in a long history costs what the first one does.
    std::unique_ptr<LogWalk> walk;
    if (cursor) walk = kept_walks().take(target, *a.from_sha, skip);
    if (!walk) {
        std::vector<std::string> args = {"log", "--no-color", "--shortstat", kLogFormat};
        if (skip > 0) args.push_back(fmt::format("--skip={}", skip));
        if (cursor) args.push_back(*a.from_sha);
        args.push_back("--");
        auto child = TRY(start_git_read(target, args));
        // The walk is known by its first commit: the one asked for, or HEAD's once it shows.
        walk = std::make_unique<LogWalk>(target, std::move(child),
                                         cursor ? *a.from_sha : std::string(), skip);
        // A walk from HEAD past some commits cannot tell its first commit: not kept.
        if (!cursor && skip > 0) walk->forget_start();
    }
    LogWalk::Page page = walk->next(n, std::chrono::seconds(kDefaultTimeoutSecs));
    if (page.timed_out) return error::timed_out("git log");
    if (page.status && *page.status != 0) {
        // No commits yet, or the walk's first commit is gone: the history simply ends.
        const std::string err = lower_ascii(page.err);
        for (const char* end : {"does not have any commits yet", "bad default revision",
                                "unknown revision", "ambiguous argument 'head'"}) {
            if (err.find(end) != std::string::npos) return Json::array();
        }
        if (cursor && (err.find("bad object") != std::string::npos ||
                       err.find("bad revision") != std::string::npos)) {
            return Json::array();
        }
        GitOutput out;
        out.out = std::move(page.bytes);
        out.err = std::move(page.err);
        out.status = page.status;
        if (auto ok = classify_git_failure(out, "git log failed"); !ok) return ok.take_error();
    }
    Json commits = Json::array();
    for (const auto& c : parse_log(page.bytes, n)) commits.push_back(commit_summary_json(c));
    if (!walk->ended() && !walk->from().empty()) kept_walks().keep(std::move(walk));
    return commits;
}

Result<Json> git_show_commit(WorkspaceRegistry& reg, const CommitArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    if (!is_hex_sha(a.sha)) return error::command_failed("git show", "invalid commit identifier");
    auto out = TRY(run_git(loc.target(), Access::Read,
                           {"show", "--no-color", "--patch-with-stat", a.sha, "--"}));
    if (auto ok = classify_git_failure(out, "git show failed"); !ok) return ok.take_error();
    return patch_json(patch_of(out));
}

Result<Json> git_commit_files(WorkspaceRegistry& reg, const CommitArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    if (!is_hex_sha(a.sha)) return error::command_failed("git diff-tree", "invalid commit sha");
    // Raw records carry the status and paths, numstat the line counts; git prints both only
    // in this pairing (name-status would silence numstat). -M: renames as renames, as the
    // patch of the same commit shows them.
    auto out = TRY(
        run_git(loc.target(), Access::Read,
                {"diff-tree", "--no-commit-id", "-r", "-z", "-M", "--raw", "--numstat", a.sha}));
    if (auto ok = classify_git_failure(out, "git diff-tree failed"); !ok) return ok.take_error();
    Json files = Json::array();
    for (const auto& f : parse_commit_files(out.out)) files.push_back(commit_file_json(f));
    return files;
}

Result<Json> git_commit_file_diff(WorkspaceRegistry& reg, const CommitFileDiffArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    if (!is_hex_sha(a.sha)) return error::command_failed("git show", "invalid commit sha");
    auto rel = TRY(repo_relative_path(loc.canonical, a.path));
    std::string rel_original = rel;
    if (a.original_path && !a.original_path->empty()) {
        auto r = TRY(repo_relative_path(loc.canonical, *a.original_path));
        rel_original = std::move(r);
    }
    auto parent = TRY(git_stdout_opt(loc.target(), {"rev-parse", a.sha + "^"}));

    BlobText original;
    if (parent) {
        auto o = TRY(git_show_blob(loc, *parent + ":" + rel_original));
        original = std::move(o);
    }
    auto modified = TRY(git_show_blob(loc, a.sha + ":" + rel));

    std::vector<std::string> args = {kLiteralPathspecs, "show", "--no-color", "--format=", "-m",
                                     "--first-parent",  a.sha,  "--",         rel};
    if (rel_original != rel) args.push_back(rel_original);
    auto out = TRY(run_git(loc.target(), Access::Read, args));
    if (auto ok = classify_git_failure(out, "git show <commit> -- <path> failed"); !ok) {
        return ok.take_error();
    }
    return diff_content_json(original, modified, patch_of(out));
}

}  // namespace tavro::git
