/*
 * Checks folders and file names that come from outside before git sees them. A folder goes through
 * the registry, which yields its canonical host path, and that path must then be authorized. A
 * file name is first tested as text, then its parent folder is resolved on disk and the result
 * compared with the root. The relative form is cut from that resolved path, so it depends on the
 * containment check having passed. Failures travel up as error results through TRY.
 */
#include "modules/git/repo.hpp"

#include <cerrno>
#include <cstdlib>
#include <variant>

#include "base/errors.hpp"
#include "modules/git/errors.hpp"

namespace tavro::git {
namespace fs = std::filesystem;
namespace {

// An empty part is kept: "/a//b" gives "", "a", "", "b", and an empty string gives one empty part.
// Callers drop what they don't want.
std::vector<std::string> split_at(const std::string& s, bool backslash_too) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '/' || (backslash_too && c == '\\')) {
            parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(std::move(cur));
    return parts;
}

// Compares whole names, not characters, so /a/bc is not under /a/b. Nothing is resolved here: dots
// and links must be gone from both paths beforehand.
bool under(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (q == p.end() || *r != *q) return false;
        ++q;
    }
    return true;
}

}  // namespace

bool lies_under(const fs::path& root, const fs::path& p) {
    return under(root, p);
}

Result<RepoLocation> locate(workspace::WorkspaceRegistry& registry, const std::string& path,
                            const workspace::WorkspaceEnv& env) {
    auto resolved = registry.canonicalize_cached(path, env);
    if (auto* e = std::get_if<workspace::ResolveError>(&resolved)) return fail(e->text());
    auto& r = std::get<workspace::ResolvedPath>(resolved);
    return RepoLocation{std::move(r.display), std::move(r.host), std::move(r.distro)};
}

Result<RepoLocation> authorize_repo_path(workspace::WorkspaceRegistry& registry,
                                         const std::string& path,
                                         const workspace::WorkspaceEnv& env) {
    auto loc = TRY(locate(registry, path, env));
    // The canonical path is what gets tested, not the text received, so two spellings of one
    // folder get the same answer.
    if (!registry.is_authorized(loc.canonical)) {
        return error::outside_workspace(workspace::display_path(loc.canonical));
    }
    return loc;
}

Result<fs::path> validate_repo_relative_path(const fs::path& root, const std::string& path) {
    // Any byte but NUL may be part of a Linux name. Names reach git only as argv items behind
    // "--literal-pathspecs" and "--" (or after "<rev>:" in an object name), so ':' is no
    // pathspec magic or drive letter here and a line break is no record separator.
    if (path.empty() || path.find('\0') != std::string::npos) return error::invalid_path(path);
    // Dots are looked for between backslashes too: a\..\b is refused, although Linux would take it
    // as one name.
    for (const auto& part : split_at(path, true)) {
        if (part == "." || part == "..") return error::invalid_path(path);
    }
    // A backslash is an ordinary name byte here: only '/' separates names.
    std::vector<std::string> names;
    // Empty names go, so "a//b/" becomes a, b and a trailing slash does not change which name is
    // the last.
    for (auto& part : split_at(path, false)) {
        if (!part.empty()) names.push_back(std::move(part));
    }
    // An absolute path is accepted as well, provided it ends up under the root in the check below.
    const fs::path base = path.front() == '/' ? fs::path("/") : root;
    std::string last;
    if (!names.empty()) {
        last = std::move(names.back());
        names.pop_back();
    }

    // The nearest folder on the way that exists, resolved; the missing names follow it as given.
    size_t existing = names.size();
    fs::path resolved;
    // Drops one name from the end per round until realpath succeeds. With root /r and
    // new/sub/f.txt, where new is missing, it tries /r/new/sub, /r/new, then /r, and the result is
    // /r/new/sub/f.txt.
    for (;;) {
        fs::path candidate = base;
        for (size_t i = 0; i < existing; ++i) candidate /= names[i];
        char* real = ::realpath(candidate.c_str(), nullptr);
        if (real) {
            resolved = real;
            std::free(real);
            break;
        }
        const int err = errno;
        // Just a missing name or a file in a folder's place moves the search up; another failure,
        // such as a denied folder, ends it.
        if (err != ENOENT && err != ENOTDIR) return error::io(os_error_text(err));
        if (existing == 0) return error::invalid_path(path);
        --existing;
    }
    for (size_t i = existing; i < names.size(); ++i) resolved /= names[i];
    if (!last.empty()) resolved /= last;

    // Must come after resolving: a linked folder can lead out of the root while its text looks
    // inside.
    if (!under(root, resolved)) {
        return error::outside_workspace(workspace::display_path(resolved));
    }
    return resolved;
}

std::string relative_to_repo(const fs::path& root, const fs::path& resolved) {
    if (!under(root, resolved)) return resolved.native();
    // Steps over as many names as the root has: /r/w and /r/w/src/a.c leave src/a.c, and the root
    // itself leaves an empty string.
    auto q = resolved.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (!r->empty()) ++q;
    }
    std::string out;
    for (; q != resolved.end(); ++q) {
        if (q->empty()) continue;
        if (!out.empty()) out += '/';
        out += q->native();
    }
    return out;
}

Result<std::string> repo_relative_path(const fs::path& root, const std::string& path) {
    // The answer names the resolved place: if lib links to src inside the root, lib/a.c comes back
    // as src/a.c.
    auto resolved = TRY(validate_repo_relative_path(root, path));
    return relative_to_repo(root, resolved);
}

Result<std::vector<std::string>> repo_relative_paths(const fs::path& root,
                                                     const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        auto rel = TRY(repo_relative_path(root, p));
        out.push_back(std::move(rel));
    }
    return out;
}

}  // namespace tavro::git
