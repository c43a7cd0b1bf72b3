#pragma once
// The search commands: file listing, fuzzy file search, glob, and content search.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::search {

// The interactive content search's generation: every new search takes the next number, and
// a search still running stops once the number is no longer its own.
struct ContentSearchState {
    std::atomic<uint64_t> generation{0};
};

using workspace::WorkspaceEnv;

// The commands' arguments, as the page sends them.

// The tree a listing or a file search looks at: its root in the call's workspace, and whether
// hidden entries count. The page sends a command's own keys between the root and the workspace.
struct TreeArgs {
    Path root;
    WorkspaceEnv workspace;
    std::optional<bool> show_hidden;
    void fields(auto& f, auto&& own_fields) {
        f("root", root);
        own_fields();
        f("workspace", workspace), f("showHidden", show_hidden);
    }
};

struct ListFilesArgs : TreeArgs {
    std::optional<uint64_t> limit, max_depth;
    void fields(auto& f) {
        TreeArgs::fields(f, [&] { f("limit", limit), f("maxDepth", max_depth); });
    }
};

struct SearchArgs : TreeArgs {
    std::string query;
    std::optional<uint64_t> limit;
    void fields(auto& f) {
        TreeArgs::fields(f, [&] { f("query", query), f("limit", limit); });
    }
};

struct SearchPrepareArgs : TreeArgs {
    void fields(auto& f) {
        TreeArgs::fields(f, [] {});
    }
};

// What a glob or the interactive content search looks for under the root, and how many answers
// at most.
struct PatternArgs {
    std::string pattern;
    Path root;
    std::optional<uint64_t> max_results;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("pattern", pattern), f("root", root), f("maxResults", max_results),
            f("workspace", workspace);
    }
};
using GlobArgs = PatternArgs;
using GrepInteractiveArgs = PatternArgs;

// A list of strings, or one string as a list of one.
struct StringOrList {
    std::vector<std::string> items;
};
Status read_arg(const Args& a, const char* key, StringOrList& out);
inline const char* ts_type(const StringOrList*) {
    return "string | string[]";
}

struct GrepArgs {
    std::string pattern;
    Path root;
    std::optional<StringOrList> glob;  // a file passes when any of them matches
    std::optional<bool> case_insensitive;
    std::optional<uint64_t> max_results;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("pattern", pattern), f("root", root), f("glob", glob),
            f("caseInsensitive", case_insensitive), f("maxResults", max_results),
            f("workspace", workspace);
    }
};

// Names the listing, the fuzzy search and the content search leave out (folders, and files so
// named) where no ignore file of the project is in force: in a tree with a .gitignore or
// .ignore, those files alone say what is left out. A repository's .git is never walked.
inline constexpr std::string_view kWalkSkipDirs[] = {
    "node_modules", "target", "dist", "build", ".next", ".turbo", ".cache", ".venv", "__pycache__"};
// The most walk entries fs_list_files examines in one call.
inline constexpr size_t kWalkEntryCap = 50000;

// {files, truncated, skipped}: `skipped` lists the names of kWalkSkipDirs that left entries out.

Result<Json> fs_list_files(const ListFilesArgs& a);
// {hits: [{path, rel, name, is_dir}], truncated, skipped}: every entry below the root is
// ranked; `truncated` says that the tree holds more than kSearchIndexCap entries.
Result<Json> fs_search(const SearchArgs& a);
// Reads the tree that fs_search will rank ahead of the first query (null).
Result<Json> fs_search_prepare(const SearchPrepareArgs& a);
// {hits: [{path, rel}], truncated}
Result<Json> fs_glob(const GlobArgs& a);
// {hits: [{path, rel, line, text}], truncated, files_scanned, skipped}: the first hits in walk
// order (the same ones on every call), each file's in line order.
// The longest pattern the content searches take, in bytes: the engine's set-up time grows
// faster than the pattern, and a longer one is refused before anything is compiled.
inline constexpr size_t kGrepPatternLimit = 16u << 10;

// `wanted` is asked between entries: once it turns false (the caller left, the app quits), the
// walk stops and the search answers what it found.
Result<Json> fs_grep(const GrepArgs& a, const std::function<bool()>& wanted = {});
Result<Json> fs_grep_interactive(ContentSearchState& state, const GrepInteractiveArgs& a,
                                 const std::function<bool()>& wanted = {});

// A hit's `path`: the display path of the file on this machine, or in a WSL workspace the
// caller's root joined with `rel` (so the page can pass it back with the same workspace).
std::string hit_path(std::string_view rel, const std::string& host_path,
                     const std::string& root_arg, const workspace::WorkspaceEnv& env);

// The interactive pattern as a regular expression matching the text literally.
std::string escape_literal(std::string_view text);

// The listing behind fs_list_files with explicit bounds (benchmarks lift them).
struct ListBounds {
    size_t limit = 2000;
    unsigned max_depth = 8;
    size_t entry_cap = kWalkEntryCap;
    bool show_hidden = false;
};
struct FileList {
    std::vector<std::string> files;
    bool truncated = false;
    uint32_t skipped = 0;  // bit i: kWalkSkipDirs[i] left entries out
};

// The names of kWalkSkipDirs whose bits are set, in the list's order.
Json skipped_names(uint32_t mask);
FileList list_files(const std::string& host_root, const ListBounds& bounds);
// Sets the entry cap of fs_list_files (tests); 0 restores kWalkEntryCap.
void set_walk_entry_cap(size_t cap);

}  // namespace tavro::search
