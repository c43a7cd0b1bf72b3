/*
 * Finds the directory a server should run in by climbing from a path until a marker turns up, and
 * finds the server program on PATH or in nearby node_modules folders. Both climbs compare paths as
 * written, without resolving links, and end at the stop folder if they meet it or at the top of
 * the path.
 */
#include "modules/lsp/roots.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/trust.hpp"
#include "platform/process.hpp"

namespace tavro::lsp {

namespace fs = std::filesystem;

namespace {

// Trailing separators would make "/a/b/" a different path from "/a/b".
fs::path without_trailing_separator(fs::path p) {
    // The size check keeps "/" from becoming an empty path.
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

// Without a stop folder nothing matches, so the climbs are not cut short.
bool same_dir(const fs::path& a, const std::optional<fs::path>& b) {
    return b && without_trailing_separator(a) == without_trailing_separator(*b);
}

// True when `dir` is the stop folder or one of its ancestors.
bool at_or_above(const fs::path& dir, const std::optional<fs::path>& stop) {
    if (!stop) return false;
    // With stop /home/u this tries /home/u, /home and /, so /home matches and /home/u/x does not.
    for (fs::path p = without_trailing_separator(*stop);; p = p.parent_path()) {
        if (same_dir(dir, p)) return true;
        if (!p.has_parent_path() || p.parent_path() == p) return false;
    }
}

bool exists_following_links(const fs::path& p) {
    struct stat st {};
    // A link whose target is gone counts as absent, as does any path stat cannot reach.
    return ::stat(p.c_str(), &st) == 0;
}

bool is_dir_following_links(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory a walk starts from: the path itself when it is a directory, else its parent.
std::optional<fs::path> start_dir(const std::string& path) {
    if (path.empty()) return std::nullopt;
    fs::path dir = without_trailing_separator(fs::path(path));
    if (is_dir_following_links(dir)) return dir;
    // A bare file name has no parent to start from. The parent of a missing path is returned
    // without checking that it exists.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    return dir.parent_path();
}

}  // namespace

std::optional<std::string> resolve_root(const std::string& path,
                                        const std::vector<std::string>& markers,
                                        const std::optional<fs::path>& stop) {
    auto start = start_dir(path);
    if (!start) return std::nullopt;
    for (fs::path dir = *start;;) {
        // Tested before the markers, so a marker in the stop folder itself does not count.
        if (same_dir(dir, stop)) return std::nullopt;
        // The nearer directory wins whatever the marker order: for /w/app/src/a.ts, a marker in
        // /w/app beats one in /w.
        for (const auto& marker : markers) {
            if (exists_following_links(dir / marker)) return text::utf8_lossy(dir.native());
        }
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
        dir = dir.parent_path();
    }
}

std::optional<std::string> project_root(const std::string& path,
                                        const std::vector<std::string>& markers,
                                        const std::optional<fs::path>& stop) {
    if (auto root = resolve_root(path, markers, stop)) return root;
    auto dir = start_dir(path);
    // start_dir may have answered with a folder that does not exist, hence the second directory
    // check.
    if (!dir || !is_dir_following_links(*dir) || at_or_above(*dir, stop)) return std::nullopt;
    return text::utf8_lossy(dir->native());
}

std::optional<fs::path> find_server(std::string_view command, const std::optional<fs::path>& root,
                                    const workspace::WorkspaceRegistry& registry,
                                    const std::optional<fs::path>& stop,
                                    const workspace::FolderTrust* trust) {
    if (auto found = platform::find_program(command)) return found;
    const std::string name(text::trim(command));
    // A slash or a dot name would lead out of the .bin folder.
    if (!root || name.empty() || name.find('/') != std::string::npos || name == "." ||
        name == "..") {
        return std::nullopt;
    }
    // A project's own servers (devDependencies) are used only inside what the user opened.
    for (fs::path dir = *root; registry.is_authorized(dir) && !same_dir(dir, stop);
         dir = dir.parent_path()) {
        const fs::path candidate = dir / "node_modules" / ".bin" / name;
        // An untrusted folder is passed over and the climb goes on; without a trust object no
        // project program is used.
        if (is_executable_file(candidate) && trust && trust->trusted(dir)) return candidate;
        // The parent of / is / itself, so the loop would not move on from there.
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    }
    return std::nullopt;
}

}  // namespace tavro::lsp
