#include "modules/git/identity.hpp"

#include <algorithm>

#include "modules/git/errors.hpp"
#include "modules/git/process.hpp"

namespace tavro::git {

namespace {

// In front of every run: nothing may be fetched to answer.
std::vector<std::string> offline(std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "protocol.allow=never"});
    return args;
}

RunTarget at(const std::filesystem::path& root) {
    return RunTarget{std::nullopt, root.string()};
}

// The status of a read, or an error when it could not run or timed out.
Result<int> status_of(const std::filesystem::path& root, std::vector<std::string> args) {
    const auto out = TRY(run_git(at(root), Access::Read, offline(std::move(args))));
    if (out.timed_out || !out.status) return error::timed_out("git command");
    return *out.status;
}

Result<std::string> origin_of(const std::filesystem::path& root) {
    const auto url =
        TRY(git_stdout_opt_bytes(at(root), offline({"config", "--get", "remote.origin.url"})));
    return url.value_or("");
}

// Whether the repository has no commit yet (its HEAD names a branch still to be born).
Result<bool> unborn(const std::filesystem::path& root) {
    if (TRY(status_of(root, {"rev-parse", "--git-dir"})) != 0) {
        return error::command_failed("git", "not a repository");
    }
    return TRY(status_of(root, {"rev-parse", "-q", "--verify", "HEAD^{commit}"})) != 0;
}

}  // namespace

Result<workspace::RepoIdentity> GitRepoIdentities::identify(
    const std::filesystem::path& root) const {
    workspace::RepoIdentity id;
    if (!TRY(unborn(root))) {
        const auto out =
            TRY(run_git(at(root), Access::Read, offline({"rev-list", "--max-parents=0", "HEAD"})));
        if (out.timed_out) return error::timed_out("git rev-list");
        TRY(classify_git_failure(out, "git rev-list"));
        for (auto line : split_lines(out.out)) {
            if (!line.empty()) id.roots.emplace_back(line);
        }
        std::sort(id.roots.begin(), id.roots.end());
        if (id.roots.empty()) return error::command_failed("git rev-list", "no first commit");
    }
    id.origin = TRY(origin_of(root));
    return id;
}

bool GitRepoIdentities::same(const std::filesystem::path& root,
                             const workspace::RepoIdentity& known) const {
    const auto origin = origin_of(root);
    if (!origin || *origin != known.origin) return false;
    if (known.roots.empty()) {
        const auto still = unborn(root);
        return still && *still;
    }
    // The first commits are still there: a repository with another history has none of them.
    return std::all_of(known.roots.begin(), known.roots.end(), [&](const std::string& r) {
        if (r.empty() || r.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return false;
        }
        const auto found = status_of(root, {"rev-parse", "-q", "--verify", r + "^{commit}"});
        return found && *found == 0;
    });
}

}  // namespace tavro::git
