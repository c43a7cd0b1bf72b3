// Diffs of the working tree and the index, both sides of a file, image blobs.
#include <sys/stat.h>

#include <cerrno>

#include "base/base64.hpp"
#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "modules/git/commands.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {
namespace fs = std::filesystem;

// Only the first kBinaryProbe bytes are searched for a NUL, so a NUL further on still passes as
// Text. Binary comes back with empty text; Text is run through utf8_lossy, so the result need not
// match the file byte for byte. Empty input has no NUL and gives Text with an empty string.
BlobText decode_blob_text(std::string_view bytes) {
    if (bytes.substr(0, kBinaryProbe).find('\0') != std::string_view::npos) {
        return {BlobText::Kind::Binary, {}};
    }
    return {BlobText::Kind::Text, text::utf8_lossy(bytes)};
}

// A failed `git show` is not an error here: a side that does not exist, such as HEAD's copy of a
// newly added file, becomes a default BlobText, and the diff can still be built. Only a failed run
// or a timeout reaches the caller as an error.
Result<BlobText> git_show_blob(const RepoLocation& loc, const std::string& spec) {
    auto out = TRY(run_git(loc.target(), Access::Read, {"show", spec}));
    if (out.timed_out) return error::timed_out("git show");
    if (out.status != 0) return BlobText{};
    return decode_blob_text(out.out);
}

Result<BlobText> read_worktree_file(const fs::path& path) {
    const std::string shown = workspace::display_path(path);
    struct stat st {};
    // lstat reports on the link itself, which the S_ISLNK test below depends on; stat would follow
    // it. ENOTDIR means a parent in the path is no longer a directory, so the file counts as
    // missing, like ENOENT.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return BlobText{};
        return error::io(last_os_error_text());
    }
    if (S_ISLNK(st.st_mode)) return error::symlink_refused(shown);
    if (!S_ISREG(st.st_mode)) return BlobText{};
    // A file of exactly kWorktreeFileLimit bytes still passes. This comes after the regular-file
    // test, as st_size is a content length only for such files.
    if (static_cast<uint64_t>(st.st_size) > kWorktreeFileLimit) {
        return error::file_too_large(shown, static_cast<uint64_t>(st.st_size), kWorktreeFileLimit);
    }
    // Opened without following a link and without blocking: the name may have changed since. A
    // file that grew past the limit since the check is cut there.
    auto read = read_file(path, kWorktreeFileLimit, {.no_follow = true});
    // The lstat outcomes are mapped a second time for a name that changed in between: one that
    // became a link is refused, one that vanished or became a directory gives a default BlobText.
    if (!read) {
        if (read.error == ELOOP) return error::symlink_refused(shown);
        if (read.error == ENOENT || read.error == EISDIR || read.error == kNotRegularFile) {
            return BlobText{};
        }
        return error::io(os_error_text(read.error));
    }
    return decode_blob_text(read.bytes);
}

Patch patch_of(const GitOutput& out) {
    return Patch{text::utf8_lossy(out.out), out.out_truncated};
}

Json patch_json(Patch patch) {
    Json j = Json::object();
    j["diffText"] = std::move(patch.text);
    j["truncated"] = patch.truncated;
    return j;
}

Result<Patch> git_diff_patch(const RepoLocation& loc, const std::optional<std::string>& path,
                             bool staged) {
    std::vector<std::string> args = {kLiteralPathspecs, "diff", "--no-color"};
    if (staged) args.push_back("--cached");
    // An empty path counts as none, and the patch then covers the whole repository.
    if (path && !path->empty()) {
        auto rel = TRY(repo_relative_path(loc.canonical, *path));
        // Everything after "--" is a path to git, so a file named "HEAD" is not taken for a
        // revision.
        args.push_back("--");
        args.push_back(std::move(rel));
    }
    auto out = TRY(run_git(loc.target(), Access::Read, args));
    if (auto ok = classify_git_failure(out, "git diff failed"); !ok) return ok.take_error();
    return patch_of(out);
}

Json diff_content_json(const BlobText& original, const BlobText& modified, const Patch& patch) {
    // A binary side shows as an empty string while the other side keeps its text; one binary side
    // is enough to set isBinary.
    auto content = [](const BlobText& b) {
        return b.kind == BlobText::Kind::Text ? b.text : std::string();
    };
    Json j = Json::object();
    j["originalContent"] = content(original);
    j["modifiedContent"] = content(modified);
    j["isBinary"] =
        original.kind == BlobText::Kind::Binary || modified.kind == BlobText::Kind::Binary;
    j["fallbackPatch"] = patch.text;
    j["truncated"] = patch.truncated;
    return j;
}

Result<Json> git_diff(WorkspaceRegistry& reg, const DiffArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    return patch_json(TRY(git_diff_patch(loc, a.path, a.staged)));
}

Result<Json> git_diff_content(WorkspaceRegistry& reg, const DiffContentArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    auto resolved = TRY(validate_repo_relative_path(loc.canonical, a.path));
    // Two forms of one path: git wants it relative to the repository, while read_worktree_file
    // opens the resolved one.
    const std::string rel = relative_to_repo(loc.canonical, resolved);
    std::optional<std::string> rel_original;
    if (a.original_path && !a.original_path->empty()) {
        auto r = TRY(repo_relative_path(loc.canonical, *a.original_path));
        rel_original = std::move(r);
    }

    // The index entry by its stage: ":<path>" would read a name like "1:notes" as stage 1 of
    // "notes".
    const std::string in_index = ":0:" + rel;
    BlobText original, modified;
    // Staged compares HEAD with the index, unstaged the index with the working tree. A staged
    // rename of a.txt to b.txt reads "HEAD:a.txt" and ":0:b.txt", since HEAD knows only the old
    // name.
    if (a.staged) {
        auto o = TRY(git_show_blob(loc, "HEAD:" + rel_original.value_or(rel)));
        auto m = TRY(git_show_blob(loc, in_index));
        original = std::move(o);
        modified = std::move(m);
    } else {
        auto o = TRY(git_show_blob(loc, in_index));
        auto m = TRY(read_worktree_file(resolved));
        original = std::move(o);
        modified = std::move(m);
    }
    auto patch = TRY(git_diff_patch(loc, rel, a.staged));
    return diff_content_json(original, modified, patch);
}

// The type comes from the name alone, never from the bytes: "HEAD:img/Logo.PNG" gives "png" after
// lowering. Without a dot the whole spec is compared, so "HEAD:png" matches nothing.
std::optional<std::string> image_media_type(std::string_view spec) {
    const size_t dot = spec.rfind('.');
    const std::string ext =
        text::ascii_lower(dot == std::string_view::npos ? spec : spec.substr(dot + 1));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "bmp") return "image/bmp";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/x-icon";
    return std::nullopt;
}

Result<Json> git_show_image_base64(WorkspaceRegistry& reg, const ShowImageArgs& a) {
    auto loc = TRY(authorize_repo_path(reg, a.repo_root, a.workspace));
    // The object name sits in git's argv where an option would be read: "--output=<file>" writes.
    if (a.spec.starts_with('-')) return error::invalid_path(a.spec);
    const auto media_type = image_media_type(a.spec);
    // An extension outside the list answers null before git is started.
    if (!media_type) return Json(nullptr);
    auto out = TRY(run_git(loc.target(), Access::Read, {"show", a.spec}));
    if (out.timed_out) return error::timed_out("git show");
    // A failed `git show` answers null too, so the page cannot tell a missing object from an
    // unsupported type.
    if (out.status != 0) return Json(nullptr);
    Json j = Json::object();
    j["mediaType"] = *media_type;
    j["base64"] = base64::encode(out.out);
    // Counts the bytes before encoding: 3 bytes make 4 base64 characters, and size is 3.
    j["size"] = out.out.size();
    return j;
}

}  // namespace tavro::git
