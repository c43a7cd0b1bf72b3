// Staging, unstaging, discarding, committing and resolving a conflict.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "modules/git/commands.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {
namespace fs = std::filesystem;
namespace {

std::string lower_lossy(std::string_view bytes) {
    return text::ascii_lower(text::utf8_lossy(bytes));
}

// Replaces the file with the bytes (or creates it), refusing any link on the way: the path was
// checked to stay in the repository, and nothing may redirect the write since.
Status write_resolved_file(const fs::path& path, const std::string& bytes) {
    const std::string shown = workspace::display_path(path);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const fs::path folder = path.parent_path();
    int dir = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
    if (dir < 0 && errno == ENOSYS) {
        dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (dir < 0) {
        if (errno == ELOOP) return error::symlink_refused(shown);
        return error::io(last_os_error_text());
    }
    const std::string name = path.filename().string();
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        ::close(dir);
        return error::symlink_refused(shown);
    }
    // A new file gets the usual mode (0666 less the umask); a replaced one keeps its own.
    AtomicWriteOptions options;
    options.new_file_mode = std::nullopt;
    options.keep_owner = true;
    const auto failed = write_file_atomic_at(dir, name, bytes, options);
    ::close(dir);
    if (failed && failed->step == AtomicWriteError::Step::NotRegular) {
        return error::io("not a regular file: " + shown);
    }
    if (failed) return error::io(os_error_text(failed->error));
    return {};
}

// git passes over a FIFO, a socket or a device without a word and answers success: such a
// path is refused by name before git runs.
Status refuse_special_files(const fs::path& root, const std::vector<std::string>& rels) {
    for (const auto& rel : rels) {
        const fs::path p = root / rel;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        return error::io("not a regular file: " + workspace::display_path(p));
    }
    return {};
}

// Path bytes past which a run takes its paths on standard input instead of its command line,
// well within the system's limit on a command line with its environment.
constexpr size_t kArgvPathBytes = 256u << 10;

// One git run over `paths`: after "--" while they fit on a command line, else read by git from
// standard input (NUL-separated), so a request of any size is still one run.
Result<GitOutput> run_over_paths(const RunTarget& target, std::initializer_list<std::string> head,
                                 const std::vector<std::string>& paths) {
    size_t bytes = 0;
    for (const auto& p : paths) bytes += p.size() + 1;
    if (bytes <= kArgvPathBytes) return run_git(target, Access::Write, with_paths(head, paths));
    std::vector<std::string> args(head);
    args.push_back("--pathspec-from-file=-");
    args.push_back("--pathspec-file-nul");
    std::string list;
    list.reserve(bytes);
    for (const auto& p : paths) {
        list += p;
        list.push_back('\0');
    }
    return run_git(target, Access::Write, args, kDefaultTimeoutSecs, list);
}

// {commitSha, summary} of HEAD, just made.
Result<Json> new_commit_json(const RunTarget& target) {
    auto show = TRY(run_git(target, Access::Read, {"show", "-s", "--format=%H%n%s", "HEAD"}));
    if (show.timed_out) return error::timed_out("git command");
    const std::string text = show.status == 0 ? text::utf8_lossy(show.out) : std::string();
    const auto lines = split_lines(text);
    if (lines.empty()) return error::command_failed("failed to resolve commit sha");
    Json j = Json::object();
    j["commitSha"] = std::string(lines[0]);
    j["summary"] = lines.size() > 1 ? std::string(lines[1]) : std::string();
    return j;
}

// Whether a merge waits for its commit.
Result<bool> merge_in_progress(const RunTarget& target) {
    auto head = TRY(git_stdout_opt(target, {"rev-parse", "-q", "--verify", "MERGE_HEAD^{commit}"}));
    return head.has_value();
}

}  // namespace

bool is_unborn_head_error(std::string_view stderr_bytes) {
    const std::string err = lower_lossy(stderr_bytes);
    for (const char* s : {"ambiguous argument 'head'", "unknown revision",
                          "does not have any commits yet", "bad revision 'head'"}) {
        if (err.find(s) != std::string::npos) return true;
    }
    return false;
}

Status read_arg(const Args& a, const char* key, std::vector<DiscardEntry>& out) {
    const Json v = TRY(a.value(key));
    if (!v.is_array()) return a.type_error(key, v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_object()) return a.type_error(key, e, "struct DiscardEntry");
        auto path = e.find("path");
        if (path == e.end()) return a.invalid(key, "missing field `path`");
        auto text = TRY(a.string_of(key, *path));
        auto untracked = e.find("untracked");
        if (untracked == e.end()) return a.invalid(key, "missing field `untracked`");
        if (!untracked->is_boolean()) return a.type_error(key, *untracked, "a boolean");
        out.push_back({std::move(text), untracked->get<bool>()});
    }
    return {};
}

Result<Json> git_stage(WorkspaceRegistry& reg, const PathsArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    if (a.paths.empty()) return Json(nullptr);
    auto rels = TRY(repo_relative_paths(loc.canonical, a.paths));
    TRY(refuse_special_files(loc.canonical, rels));
    auto out = TRY(run_over_paths(loc.target(), {kLiteralPathspecs, "add"}, rels));
    if (auto ok = classify_git_failure(out, "git add failed"); !ok) return ok.take_error();
    return Json(nullptr);
}

Result<Json> git_unstage(WorkspaceRegistry& reg, const PathsArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    if (a.paths.empty()) return Json(nullptr);
    auto rels = TRY(repo_relative_paths(loc.canonical, a.paths));
    auto out = TRY(run_over_paths(loc.target(), {kLiteralPathspecs, "reset", "HEAD"}, rels));
    if (!out.timed_out && out.status == 0) return Json(nullptr);
    if (!out.timed_out && is_unborn_head_error(out.err)) {
        // Nothing committed yet: take the paths out of the index, leave the files alone.
        auto rm =
            TRY(run_over_paths(loc.target(), {kLiteralPathspecs, "rm", "--cached", "-r"}, rels));
        if (auto ok = classify_git_failure(rm, "git rm --cached failed"); !ok) {
            return ok.take_error();
        }
        return Json(nullptr);
    }
    if (auto ok = classify_git_failure(out, "git reset failed"); !ok) return ok.take_error();
    return Json(nullptr);
}

Result<Json> git_discard(WorkspaceRegistry& reg, const DiscardArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    if (a.entries.empty()) return Json(nullptr);
    std::vector<std::string> tracked, untracked;
    for (const auto& e : a.entries) {
        auto rel = TRY(repo_relative_path(loc.canonical, e.path));
        (e.untracked ? untracked : tracked).push_back(std::move(rel));
    }
    TRY(refuse_special_files(loc.canonical, tracked));
    TRY(refuse_special_files(loc.canonical, untracked));
    if (!tracked.empty()) {
        auto out = TRY(
            run_over_paths(loc.target(), {kLiteralPathspecs, "restore", "--worktree"}, tracked));
        if (auto ok = classify_git_failure(out, "git restore failed"); !ok) return ok.take_error();
    }
    if (!untracked.empty()) {
        auto out = TRY(run_git(loc.target(), Access::Write,
                               with_paths({kLiteralPathspecs, "clean", "-f", "-d"}, untracked)));
        if (auto ok = classify_git_failure(out, "git clean failed"); !ok) return ok.take_error();
    }
    return Json(nullptr);
}

Result<Json> git_commit(WorkspaceRegistry& reg, const MessageArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    const std::string trimmed(text::trim_unicode(a.message));
    if (trimmed.empty()) return error::empty_commit_message();

    const auto target = loc.target();
    auto out = TRY(run_git(target, Access::Write, {"commit", "-m", trimmed}));
    if (out.timed_out || out.status != 0) {
        if (!out.timed_out &&
            (lower_lossy(out.err).find("nothing to commit") != std::string::npos ||
             lower_lossy(out.out).find("nothing to commit") != std::string::npos)) {
            return error::command_failed("git commit", "nothing staged");
        }
        if (auto ok = classify_git_failure(out, "git commit failed"); !ok) return ok.take_error();
    }

    return new_commit_json(target);
}

Result<Json> git_merge_abort(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    auto out = TRY(run_git(loc.target(), Access::Write, {"merge", "--abort"}));
    if (auto ok = classify_git_failure(out, "git merge --abort failed"); !ok) {
        return ok.take_error();
    }
    return Json(nullptr);
}

Result<Json> git_merge_continue(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    const auto target = loc.target();
    if (!TRY(merge_in_progress(target))) {
        return error::command_failed("git merge --continue", "no merge in progress");
    }
    // The commit git's own continue makes, with the message it prepared taken as it is: no
    // editor ever opens, and its comment lines go as they would after an editor.
    auto out = TRY(run_git(target, Access::Write, {"commit", "--no-edit", "--cleanup=strip"}));
    if (auto ok = classify_git_failure(out, "git merge --continue failed"); !ok) {
        return ok.take_error();
    }
    return new_commit_json(target);
}

Result<Json> git_resolve_conflict(WorkspaceRegistry& reg, const ResolveConflictArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    auto resolved = TRY(validate_repo_relative_path(loc.canonical, a.path));
    if (auto ok = write_resolved_file(resolved, a.content.text); !ok) return ok.take_error();
    const std::string rel = relative_to_repo(loc.canonical, resolved);
    auto out =
        TRY(run_git(loc.target(), Access::Write, with_paths({kLiteralPathspecs, "add"}, {rel})));
    if (auto ok = classify_git_failure(out, "git add failed"); !ok) return ok.take_error();
    return Json(nullptr);
}

}  // namespace tavro::git
