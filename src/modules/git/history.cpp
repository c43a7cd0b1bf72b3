// The commit log and the detail of one commit.
#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/git/commands.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {
namespace {

std::string lower_ascii(std::string_view bytes) {
    return text::ascii_lower(text::utf8_lossy(bytes));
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
    std::vector<std::string> args = {"log", "--no-color", "--shortstat",
                                     fmt::format("--max-count={}", n), kLogFormat};
    // A page continues the same walk: from the commit the first page started at, past the
    // commits already listed. Starting below the last one instead would follow only its first
    // parent and lose the side of every merge.
    if (a.skip && *a.skip > 0) args.push_back(fmt::format("--skip={}", *a.skip));
    const bool cursor = a.from_sha && !a.from_sha->empty();
    if (cursor) {
        // Only a hash reaches git's argv here, so it can never be read as an option or a path.
        if (!is_hex_sha(*a.from_sha)) return error::command_failed("git log", "invalid cursor sha");
        args.push_back(*a.from_sha);
    }
    args.push_back("--");
    auto out = TRY(run_git(loc.target(), Access::Read, args));
    if (out.timed_out) return error::timed_out("git log");
    if (out.status != 0) {
        // No commits yet, or the walk's first commit is gone: the history simply ends.
        const std::string err = lower_ascii(out.err);
        for (const char* end : {"does not have any commits yet", "bad default revision",
                                "unknown revision", "ambiguous argument 'head'"}) {
            if (err.find(end) != std::string::npos) return Json::array();
        }
        if (cursor && (err.find("bad object") != std::string::npos ||
                       err.find("bad revision") != std::string::npos)) {
            return Json::array();
        }
        if (auto ok = classify_git_failure(out, "git log failed"); !ok) return ok.take_error();
    }
    Json commits = Json::array();
    for (const auto& c : parse_log(out.out, n)) commits.push_back(commit_summary_json(c));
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
