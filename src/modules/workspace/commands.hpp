#pragma once
// Command handlers of the workspace module; the dispatcher reads their arguments.
#include <string>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/trust.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::workspace {

// The commands' arguments, as the page sends them.
struct AuthorizeArgs {
    Path path;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("path", path), f("workspace", workspace); }
};

struct DistroArgs {
    std::string distro;
    void fields(auto& f) { f("distro", distro); }
};

// What a working folder would run once trusted, and the decision about it so far.
struct TrustInspectArgs {
    Path path;
    std::optional<std::vector<std::string>> programs;  // language servers to look for
    void fields(auto& f) { f("path", path), f("programs", programs); }
};

// The user's answer about a folder: "trusted", "untrusted", or null to forget it.
struct TrustSetArgs {
    Path folder;
    std::optional<std::string> decision;
    void fields(auto& f) { f("folder", folder), f("decision", decision); }
};

Result<Json> workspace_authorize(WorkspaceRegistry& registry, const AuthorizeArgs& a);
Result<Json> workspace_current_dir(WorkspaceRegistry& registry);
Result<Json> wsl_list_distros();

// {folder, decision ("trusted", "untrusted" or null), covers ("repository", "folder" or
// "folderOnly": what an answer about the folder covers), hasAgentFiles, runs: [{kind, text,
// source}]} for an authorized working folder; the folder is its repository's top, else itself.
Result<Json> folder_trust_inspect(WorkspaceRegistry& registry, const FolderTrust& trust,
                                  const TrustInspectArgs& a);
// Keeps an answer for the folder itself (links followed), tied to the repository it holds; a
// null decision forgets the answer kept under the name given or the folder it leads to, and
// fails when there is none.
Result<Json> folder_trust_set(FolderTrust& trust, const TrustSetArgs& a);
// [{folder, decision}] of every folder the user answered about.
Result<Json> folder_trust_list(const FolderTrust& trust);
Result<Json> wsl_default_distro();
Result<Json> wsl_home(const DistroArgs& a);

}  // namespace tavro::workspace
