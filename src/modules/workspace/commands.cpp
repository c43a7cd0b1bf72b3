/*
 * Answers the page's workspace commands by calling the registry, the trust store and the WSL
 * helpers and turning their results into JSON. The root commands add canonical paths to the
 * registry, and inspecting a folder's trust accepts only a folder under such a root, so
 * authorization has to come first. Setting and listing trust answers do not consult the registry.
 * The handlers keep no state of their own and hand the helpers' errors back to the caller.
 */
#include "modules/workspace/commands.hpp"

#include <algorithm>

#include "modules/workspace/workspace_env.hpp"
#include "modules/workspace/wsl.hpp"

namespace tavro::workspace {

// ---- workspace roots: workspace_authorize, workspace_current_dir ----------------------------

Result<Json> workspace_authorize(WorkspaceRegistry& registry, const AuthorizeArgs& a) {
    // Checked before the path is touched, so an unavailable environment is reported as that and
    // not as a path that cannot be found.
    if (auto available = require_wsl_available(a.workspace); !available) {
        return available.take_error();
    }
    // The path is taken as given (untrimmed); a file is accepted and becomes a root.
    const auto host = to_host_path(a.path, a.workspace);
    auto canonical = canonicalize_host(host, a.workspace);
    if (!canonical) return canonical.take_error();
    // The canonical form is stored because is_authorized compares canonical paths; a root kept
    // under a link's name would match nothing reached through it.
    registry.registry_insert(*canonical);
    return Json(display_path(*canonical));
}

// Not a plain query: the directory it reports is also added to the roots, so later commands may
// use it as their working folder.
Result<Json> workspace_current_dir(WorkspaceRegistry& registry) {
    auto canonical = registry.authorize_path(resolve_working_dir());
    if (!canonical) return canonical.take_error();
    return Json(display_path(*canonical));
}

// ---- end of workspace roots -----------------------------------------------------------------

// ---- folder trust: folder_trust_inspect, folder_trust_set, folder_trust_list ----------------

namespace {

Json decision_json(std::optional<TrustDecision> d) {
    if (!d) return nullptr;
    return *d == TrustDecision::Trusted ? "trusted" : "untrusted";
}

}  // namespace

Result<Json> folder_trust_inspect(WorkspaceRegistry& registry, const FolderTrust& trust,
                                  const TrustInspectArgs& a) {
    auto cwd = registry.authorize_cwd(a.path, WorkspaceEnv{});
    if (!cwd) {
        // The registry words its errors for a working folder; this argument is `path`.
        std::string error = cwd.error();
        // Swaps just the three letters "cwd": "cwd not accessible: ..." becomes "path not
        // accessible: ...".
        if (error.starts_with("cwd ")) error.replace(0, 3, "path");
        return fail(std::move(error));
    }
    // authorize_cwd treats a blank text as success without a folder, which is fine for an optional
    // working folder but not here.
    if (!*cwd) return fail("folder_trust_inspect: a folder is required");
    const auto folder = trust_folder_of(**cwd);
    const std::vector<std::string> none;
    auto seen = inspect_folder(folder, a.programs ? *a.programs : none);
    if (**cwd != folder) {
        // The agent reads the settings of the folder it runs in as well.
        auto inner = inspect_folder(**cwd, a.programs ? *a.programs : none);
        seen.has_agent_files = seen.has_agent_files || inner.has_agent_files;
        // The inner folder's entries follow the outer ones, and an entry found in both is listed
        // twice.
        for (auto& run : inner.runs) seen.runs.push_back(std::move(run));
    }
    Json runs = Json::array();
    for (const auto& r : seen.runs) {
        runs.push_back({{"kind", r.kind}, {"text", r.text}, {"source", r.source}});
    }
    // The folder named here may lie above the one asked about, while the decision is looked up for
    // the working folder itself.
    return Json{{"folder", display_path(folder)},
                {"decision", decision_json(trust.decision(**cwd))},
                {"hasAgentFiles", seen.has_agent_files},
                {"runs", runs}};
}

Result<Json> folder_trust_set(FolderTrust& trust, const TrustSetArgs& a) {
    // Stays empty when the request holds null, which means the kept answer is to be forgotten; any
    // other unknown word is refused below.
    std::optional<TrustDecision> d;
    if (a.decision == "trusted") {
        d = TrustDecision::Trusted;
    } else if (a.decision == "untrusted") {
        d = TrustDecision::Untrusted;
    } else if (a.decision) {
        return fail("folder_trust_set: the decision is \"trusted\", \"untrusted\" or null");
    }
    // A relative path would be resolved against this process's current directory, which the page
    // does not know.
    if (a.folder.empty() || a.folder.front() != '/')
        return fail("folder_trust_set: the folder must be an absolute path");
    std::filesystem::path folder(static_cast<const std::string&>(a.folder));
    // Forgetting skips this block, so the name is passed on as given and the folder need not exist
    // any more.
    if (d) {
        // A decision is about the folder itself, whatever name it was reached by.
        auto canonical = canonicalize_host(folder, WorkspaceEnv{});
        if (!canonical) return canonical.take_error();
        folder = *canonical;
        std::error_code ec;
        // realpath accepts files as well, so the kind is checked separately; a failed lookup
        // counts as not a folder.
        if (!std::filesystem::is_directory(folder, ec)) {
            return fail("folder_trust_set: not a folder: " + display_path(folder));
        }
    }
    TRY(trust.set(folder, d));
    return Json(nullptr);
}

// Lists what the store holds without looking at the disk, so a folder deleted since may still
// appear.
Result<Json> folder_trust_list(const FolderTrust& trust) {
    Json out = Json::array();
    for (const auto& [folder, d] : trust.all()) {
        out.push_back({{"folder", display_path(folder)}, {"decision", decision_json(d)}});
    }
    return out;
}

// ---- end of folder trust --------------------------------------------------------------------

// ---- WSL: wsl_list_distros, wsl_default_distro, wsl_home -----------------------------------

Result<Json> wsl_list_distros() {
    auto distros = list_wsl_distros();
    if (!distros) return distros.take_error();
    Json reply = Json::array();
    for (const auto& d : *distros) reply.push_back(wsl_distro_to_json(d));
    return reply;
}

Result<Json> wsl_default_distro() {
    auto distros = list_wsl_distros();
    if (!distros) return distros.take_error();
    // No distributions is a valid answer, given as null and not as an error.
    if (distros->empty()) return Json(nullptr);
    const auto marked = std::find_if(distros->begin(), distros->end(),
                                     [](const WslDistro& d) { return d.is_default; });
    // When none is marked as the default, the first one listed stands in; the check above
    // guarantees there is one.
    return Json(marked != distros->end() ? marked->name : distros->front().name);
}

Result<Json> wsl_home(const DistroArgs& a) {
    auto home = wsl_home_dir(a.distro);
    if (!home) return home.take_error();
    return Json(*home);
}

// ---- end of WSL -----------------------------------------------------------------------------

}  // namespace tavro::workspace
