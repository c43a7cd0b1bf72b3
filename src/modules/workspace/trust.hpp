#pragma once
// Folder trust: which folders may run the programs their own files name (the agent's project
// settings and hooks, its project MCP servers, a language server under node_modules/.bin).
// The answer is the user's, kept per folder in one file of the data folder. An answer covers
// its folder and the folders below it up to the next repository (a folder holding .git), which
// is asked about on its own; an answer about the home folder or "/" covers that folder only.
// An answer about a repository holds for that repository: another one put at the same path is
// asked about again.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::workspace {

enum class TrustDecision { Trusted, Untrusted };

// Which repository a folder holds: its first commits and where it came from.
struct RepoIdentity {
    std::vector<std::string> roots;  // the commits without parents reachable from HEAD, sorted
    std::string origin;              // remote.origin.url; empty without one
    bool operator==(const RepoIdentity&) const = default;
};

// Tells repositories apart; git does the work (the trust itself never runs a program).
class RepoIdentities {
  public:
    virtual ~RepoIdentities() = default;
    // The identity of the repository whose top is `root`. Walks its history: not for every look.
    virtual Result<RepoIdentity> identify(const std::filesystem::path& root) const = 0;
    // Whether the repository at `root` is still the one `known` describes (a quick look).
    virtual bool same(const std::filesystem::path& root, const RepoIdentity& known) const = 0;
};

// One kept answer: the decision and what the folder was when it was given. `repository` is
// absent for a folder that held no repository; `identified` is false for an answer of an older
// file, which recorded no identity (it takes the one found at its first use).
struct TrustRecord {
    TrustDecision decision = TrustDecision::Untrusted;
    std::optional<RepoIdentity> repository;
    bool identified = true;
    bool operator==(const TrustRecord&) const = default;
};

// The folder trust file's text into its records; anything it cannot read is left out. Both
// forms are read: {"folders": {"/a": "trusted"}} (older) and
// {"folders": {"/a": {"decision": "trusted", "repository": {"roots": [...], "origin": ...}}}}.
std::map<std::filesystem::path, TrustRecord> parse_trust_file(std::string_view text);
std::string render_trust_file(const std::map<std::filesystem::path, TrustRecord>& records);

// One thing a folder would run: its kind ("hook", "mcp", "apiKeyHelper", "helper", "env",
// "languageServer"), what runs, and the file that names it.
struct FolderRun {
    std::string kind;
    std::string text;
    std::string source;
};

// What `folder` would run if it were trusted: the commands of its agent settings
// (.claude/settings.json, .claude/settings.local.json) and of its .mcp.json, and each of
// `programs` found under its node_modules/.bin. `has_agent_files` says whether any of those
// files exists at all (a settings file that starts nothing still changes the agent). In the
// home folder, .claude holds the user's own settings, which the agent reads wherever it runs:
// they are no folder's own.
struct FolderInspection {
    std::vector<FolderRun> runs;
    bool has_agent_files = false;
};
FolderInspection inspect_folder(const std::filesystem::path& folder,
                                const std::vector<std::string>& programs,
                                const std::optional<std::filesystem::path>& home = std::nullopt);

// Whether `folder` is the top of a repository (it holds .git, a folder or a file).
bool is_repository_root(const std::filesystem::path& folder);

// The folders whose answer counts for the canonical folder `canonical`, nearest first: the
// folder itself, then the folders above it up to the first repository top (included); the
// home folder and "/" only when they are `canonical` itself.
std::vector<std::filesystem::path> deciding_folders(
    const std::filesystem::path& canonical, const std::optional<std::filesystem::path>& home);

// The folder a trust question is about for a working folder: the top of the repository that
// holds it, else the folder itself. Both canonical.
std::filesystem::path trust_folder_of(const std::filesystem::path& canonical,
                                      const std::optional<std::filesystem::path>& home);

// What an answer about `folder` covers: "repository" (its repository, without the
// repositories inside it), "folder" (the folder and those below it, without repositories),
// "folderOnly" (the home folder and "/").
std::string trust_coverage(const std::filesystem::path& folder,
                           const std::optional<std::filesystem::path>& home);

class FolderTrust {
  public:
    // The file is read on first use; an empty path keeps everything in memory (tests).
    explicit FolderTrust(std::filesystem::path file = {});

    // Where repositories are told apart; without it no repository counts as trusted.
    void use_identities(const RepoIdentities* identities) { identities_ = identities; }
    // The home folder (canonical), whose answer is never inherited; none: no such folder.
    void use_home(std::optional<std::filesystem::path> home);
    std::optional<std::filesystem::path> home() const;

    // The decision that counts for a canonical folder (see `deciding_folders`), when the folder
    // that holds it is still what it was when it was given.
    std::optional<TrustDecision> decision(const std::filesystem::path& canonical) const;
    bool trusted(const std::filesystem::path& canonical) const {
        return decision(canonical) == TrustDecision::Trusted;
    }
    // Records the decision for a canonical folder, with what the folder is now, and writes
    // the file. Errors: the repository it holds cannot be told apart, or the file could not be
    // written (the decision still holds in memory then).
    Result<void> set(const std::filesystem::path& canonical, TrustDecision d);
    // Forgets the answers kept under any of `names`. Answers whether there was one; an error
    // when the file could not be written.
    Result<bool> forget(const std::vector<std::filesystem::path>& names);
    std::map<std::filesystem::path, TrustRecord> all() const;
    // Reads and writes another file from now on (empty: memory only); what was decided is
    // forgotten.
    void use_file(std::filesystem::path file);

  private:
    void load_locked() const;
    Result<void> save_locked() const;
    // The record for `folder` if the folder still is what it was; adopts an identity for an
    // older record.
    std::optional<TrustDecision> check(const std::filesystem::path& folder,
                                       const TrustRecord& record) const;
    std::filesystem::path file_;
    const RepoIdentities* identities_ = nullptr;
    mutable std::mutex mu_;
    std::optional<std::filesystem::path> home_;
    mutable bool loaded_ = false;
    mutable std::map<std::filesystem::path, TrustRecord> records_;
};

inline constexpr const char* kTrustFileName = "trusted-folders.json";

}  // namespace tavro::workspace
