#pragma once
// The search commands: file listing, fuzzy file search, glob, and content search.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::search {

// The interactive content search's generation: every new search takes the next number, and
// a search still running stops once the number is no longer its own.
struct ContentSearchState {
    std::atomic<uint64_t> generation{0};
};

// Names the listing and the fuzzy search leave out (folders, and files so named) where no
// ignore file of the project is in force: in a tree with a .gitignore or .ignore, those files
// alone say what is left out. A repository's .git is never walked.
inline constexpr std::string_view kWalkSkipDirs[] = {
    "node_modules", "target", "dist", "build", ".next", ".turbo", ".cache", ".venv", "__pycache__"};
// The most walk entries fs_list_files examines in one call.
inline constexpr size_t kWalkEntryCap = 50000;

// {files, truncated, skipped}: `skipped` lists the names of kWalkSkipDirs that left entries out.

Result<Json> fs_list_files(const std::string& root, std::optional<uint64_t> limit,
                           std::optional<uint64_t> max_depth, const workspace::WorkspaceEnv& env,
                           bool show_hidden);
// {hits: [{path, rel, name, is_dir}], truncated, skipped}: every entry below the root is
// ranked; `truncated` says that the tree holds more than kSearchIndexCap entries.
Result<Json> fs_search(const std::string& root, const std::string& query,
                       std::optional<uint64_t> limit, const workspace::WorkspaceEnv& env,
                       bool show_hidden);
// Reads the tree that fs_search will rank ahead of the first query (null).
Result<Json> fs_search_prepare(const std::string& root, const workspace::WorkspaceEnv& env,
                               bool show_hidden);
// {hits: [{path, rel}], truncated}
Result<Json> fs_glob(const std::string& pattern, const std::string& root,
                     std::optional<uint64_t> max_results, const workspace::WorkspaceEnv& env);
// {hits: [{path, rel, line, text}], truncated, files_scanned}
Result<Json> fs_grep(const std::string& pattern, const std::string& root,
                     const std::optional<std::vector<std::string>>& globs,
                     std::optional<bool> case_insensitive, std::optional<uint64_t> max_results,
                     const workspace::WorkspaceEnv& env);
Result<Json> fs_grep_interactive(ContentSearchState& state, const std::string& pattern,
                                 const std::string& root, std::optional<uint64_t> max_results,
                                 const workspace::WorkspaceEnv& env);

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
