#include "platform/dir_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/errors.hpp"
#include "base/threads.hpp"
#include "platform/inotify.hpp"

namespace tavro::platform {
namespace {

namespace stdfs = std::filesystem;

// Entries created, deleted, renamed, written or changed in their attributes (size, times,
// mode, owner), and the folder itself going away. Opens, reads and closes are not asked for.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

class InotifyWatcher final : public DirWatcher {
  public:
    InotifyWatcher(InotifyFds fds, Handler handler)
        : fds_(std::move(fds)), handler_(std::move(handler)) {}

    ~InotifyWatcher() override {
        fds_.wake_up();
        if (thread_.joinable()) thread_.join();
    }

    Status start() {
        thread_ = TRY(try_named_jthread("tavro-fs-notify", [this] { run(); }));
        return {};
    }

    Result<bool> watch(const stdfs::path& dir) override {
        std::lock_guard lock(mu_);
        const int wd = ::inotify_add_watch(fds_.inotify.get(), dir.c_str(), kMask);
        if (wd < 0) return fail(last_os_error_text());
        const auto known = wd_of_.find(dir);
        if (known != wd_of_.end()) {
            if (known->second == wd) return false;
            // The path names a new folder now: the old watch is the old folder's.
            forget_path(known->second, dir);
        }
        wd_of_[dir] = wd;
        auto& paths = paths_of_[wd];
        if (std::find(paths.begin(), paths.end(), dir) == paths.end()) paths.push_back(dir);
        return true;
    }

    Status unwatch(const stdfs::path& dir) override {
        std::lock_guard lock(mu_);
        const auto known = wd_of_.find(dir);
        if (known == wd_of_.end()) return fail("not watched: " + dir.string());
        const int wd = known->second;
        wd_of_.erase(known);
        forget_path(wd, dir);
        if (paths_of_.count(wd) == 0 && ::inotify_rm_watch(fds_.inotify.get(), wd) != 0) {
            return fail(last_os_error_text());
        }
        return {};
    }

    std::vector<stdfs::path> take_dropped() override {
        std::lock_guard lock(mu_);
        return std::exchange(dropped_, {});
    }

  private:
    // Removes `dir` from the paths of `wd`, and `wd` when no path is left.
    void forget_path(int wd, const stdfs::path& dir) {
        const auto it = paths_of_.find(wd);
        if (it == paths_of_.end()) return;
        std::erase(it->second, dir);
        if (it->second.empty()) paths_of_.erase(it);
    }

    void run() {
        // Aligned for struct inotify_event; large enough for a burst in one read.
        alignas(struct inotify_event) char buf[64 * 1024];
        pollfd fds[2] = {{fds_.inotify.get(), POLLIN, 0}, {fds_.wake.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                handler_(fail(last_os_error_text()));
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t n = ::read(fds_.inotify.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                handler_(fail(last_os_error_text()));
                return;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
                handle(*ev);
            }
        }
    }

    void handle(const struct inotify_event& ev) {
        if (ev.mask & IN_Q_OVERFLOW) {
            handler_(fail("the change queue overflowed: some changes were not seen"));
            return;
        }
        std::vector<stdfs::path> folders;
        {
            std::lock_guard lock(mu_);
            const auto it = paths_of_.find(ev.wd);
            if (it == paths_of_.end()) return;  // a watch released since
            folders = it->second;
            if (ev.mask & IN_IGNORED) {
                // The system ended the watch: the folder was deleted, or its file system
                // went away. The paths are free for a new watch.
                for (const auto& p : folders) {
                    wd_of_.erase(p);
                    dropped_.push_back(p);
                }
                paths_of_.erase(it);
                return;
            }
            if (ev.mask & IN_MOVE_SELF) {
                // A watch follows its folder; notices from the folder's new place would carry
                // the old path. End it: IN_IGNORED follows and frees the path.
                ::inotify_rm_watch(fds_.inotify.get(), ev.wd);
            }
        }
        DirChange change{ChangeKind::Modify, {}};
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            change.kind = ChangeKind::Remove;
            change.paths = std::move(folders);
        } else {
            if (ev.mask & IN_CREATE) {
                change.kind = ChangeKind::Create;
            } else if (ev.mask & IN_DELETE) {
                change.kind = ChangeKind::Remove;
            } else if (ev.mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
                change.kind = ChangeKind::Rename;
            }
            const std::string name = ev.len > 0 ? std::string(ev.name) : std::string();
            for (const auto& f : folders) change.paths.push_back(name.empty() ? f : f / name);
        }
        handler_(std::move(change));
    }

    InotifyFds fds_;
    Handler handler_;
    std::jthread thread_;

    std::mutex mu_;
    std::map<stdfs::path, int> wd_of_;
    std::map<int, std::vector<stdfs::path>> paths_of_;
    std::vector<stdfs::path> dropped_;
};

}  // namespace

Result<std::unique_ptr<DirWatcher>> DirWatcher::create(Handler handler) {
    return start_inotify_watcher<DirWatcher, InotifyWatcher>(std::move(handler));
}

}  // namespace tavro::platform
