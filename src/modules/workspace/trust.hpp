#pragma once
// Folder trust: which folders may run the programs their own files name (the agent's project
// settings and hooks, its project MCP servers, a language server under node_modules/.bin).
// The answer is the user's, kept per folder in one file of the data folder; a folder counts as
// trusted when it or a folder above it was trusted.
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

// The folder trust file's text into its decisions; anything it cannot read is left out.
std::map<std::filesystem::path, TrustDecision> parse_trust_file(std::string_view text);
std::string render_trust_file(const std::map<std::filesystem::path, TrustDecision>& decisions);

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
// files exists at all (a settings file that starts nothing still changes the agent).
struct FolderInspection {
    std::vector<FolderRun> runs;
    bool has_agent_files = false;
};
FolderInspection inspect_folder(const std::filesystem::path& folder,
                                const std::vector<std::string>& programs);

// The folder a trust decision is about for a working folder: the top of its git repository,
// else the folder itself. Both canonical.
std::filesystem::path trust_folder_of(const std::filesystem::path& canonical);

class FolderTrust {
  public:
    // The file is read on first use; an empty path keeps everything in memory (tests).
    explicit FolderTrust(std::filesystem::path file = {});

    // The decision for a canonical folder: its own, else the nearest one above it.
    std::optional<TrustDecision> decision(const std::filesystem::path& canonical) const;
    bool trusted(const std::filesystem::path& canonical) const {
        return decision(canonical) == TrustDecision::Trusted;
    }
    // Records (or, with nothing, forgets) the decision for a canonical folder and writes the
    // file. Error: why the file could not be written (the decision still holds in memory).
    Result<void> set(const std::filesystem::path& canonical, std::optional<TrustDecision> d);
    std::map<std::filesystem::path, TrustDecision> all() const;
    // Reads and writes another file from now on (empty: memory only); what was decided is
    // forgotten.
    void use_file(std::filesystem::path file);

  private:
    void load_locked() const;
    std::filesystem::path file_;
    mutable std::mutex mu_;
    mutable bool loaded_ = false;
    mutable std::map<std::filesystem::path, TrustDecision> decisions_;
};

inline constexpr const char* kTrustFileName = "trusted-folders.json";

}  // namespace tavro::workspace
