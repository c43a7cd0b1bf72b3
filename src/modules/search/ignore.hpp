#pragma once
// Ignore rules of a tree: .gitignore files at every level, the repository's exclude file and
// the user's global excludes file with git's own semantics, plus .ignore files anywhere.
//
// Precedence for one path, first decisive answer wins:
//   1. .ignore files, the deepest directory first (they apply inside and outside repositories);
//   2. inside a repository, git's own order: .gitignore files from the deepest directory up to
//      the repository's top, then its info/exclude, then the global excludes file.
// Within one file the last matching line decides. A nested repository starts afresh: the
// .gitignore files of the outer one do not reach into it, and no .gitignore above a
// repository's top is read.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavro::search {

class DepLog;

enum class IgnoreMatch : uint8_t { None, Ignore, Whitelist };

// One glob of git's pattern language matched against a single path component: '*' and '?'
// never cross '/', brackets are classes ("[!a-z]", "[[:digit:]]"), a backslash escapes.
class ComponentGlob {
  public:
    // False when the pattern is malformed (git then never matches it).
    bool compile(std::string_view pattern);
    bool match(std::string_view text) const;

  private:
    struct Token {
        enum Kind : uint8_t { Byte, Any, Star, Class } kind;
        unsigned char byte = 0;
        uint16_t klass = 0;  // index into classes_
    };
    std::vector<Token> tokens_;
    std::vector<std::array<uint64_t, 4>> classes_;
};

// The lines of one ignore file (.gitignore syntax).
class IgnoreFile {
  public:
    static std::shared_ptr<const IgnoreFile> parse(std::string_view contents);
    // Nothing when the file is missing, unreadable or holds no rule. `deps` records the file.
    // git reads no .gitignore through a link (`follow_link` false).
    static std::shared_ptr<const IgnoreFile> load(const std::filesystem::path& file,
                                                  DepLog* deps = nullptr, bool follow_link = true);

    // `path`: the entry relative to the file's directory, '/' separators; `name`: its last
    // component; both as raw bytes.
    IgnoreMatch match(std::string_view path, std::string_view name, bool is_dir) const;
    // Whether any line needs the whole relative path (a line with a '/' inside).
    bool needs_path() const { return needs_path_; }
    size_t size() const { return patterns_.size(); }

  private:
    struct Pattern {
        // Literal: the name equals `text`; Suffix: the name ends with `text` ("*.o");
        // PathLiteral: the whole path equals `text`; Name and Path: globs.
        enum Kind : uint8_t { Literal, Suffix, PathLiteral, Name, Path } kind;
        bool negated = false;
        bool dir_only = false;
        std::string text;
        ComponentGlob name_glob;           // Name
        std::vector<ComponentGlob> parts;  // Path: one per component
        std::vector<uint8_t> double_star;  // Path: 1 where the component is "**"
        bool has_double_star = false;
    };
    static bool match_path(const Pattern& p, const std::vector<std::string_view>& comps);
    // A path line (its leading '/' gone) into components; false when it can never match.
    static bool compile_path(std::string_view line, Pattern& p);
    void index();
    // The last line of `ids` (ascending) that applies to an entry of this kind, or -1.
    int last_applicable(const std::vector<uint32_t>& ids, bool is_dir) const;

    std::vector<Pattern> patterns_;
    bool needs_path_ = false;
    // Lines by what a quick look decides, each list in file order.
    std::unordered_map<std::string, std::vector<uint32_t>> by_name_;  // Literal
    std::unordered_map<std::string, std::vector<uint32_t>> by_path_;  // PathLiteral
    std::array<std::vector<uint32_t>, 256> by_last_byte_;             // Suffix
    std::vector<uint32_t> general_;                                   // Name, Path, "*"
};

// One ignore file as seen from a walk root.
struct IgnoreSource {
    std::shared_ptr<const IgnoreFile> file;
    // The walk root relative to the file's directory when the file lies above the root ("" when
    // the file is at or below the root).
    std::string outer;
    // For a file at or below the root: the length of its directory's path relative to the root
    // plus one for the '/' (0 at the root itself).
    size_t inner = 0;
    // False for the user's global excludes file: it is no file of the project's own.
    bool project = true;
};

// The rules in force inside one directory.
struct IgnoreNode {
    std::vector<IgnoreSource> dot_ignore;  // deepest first
    std::vector<IgnoreSource> git;         // deepest first, then exclude, then global
    bool in_repo = false;

    IgnoreMatch match(std::string_view rel, std::string_view name, bool is_dir) const;
    // The same for git's files alone (no .ignore file counts).
    IgnoreMatch match_git(std::string_view rel, std::string_view name, bool is_dir) const;
    bool empty() const { return dot_ignore.empty() && git.empty(); }
    // Whether an ignore file of the project (a .gitignore, .ignore or the repository's exclude
    // file, with at least one rule) is in force here.
    bool has_project_rules() const;
};
using IgnoreNodePtr = std::shared_ptr<const IgnoreNode>;

// Builds the nodes of one walk. Thread-safe: parallel walkers share one.
class IgnoreRules {
  public:
    // `root`: the walk root as given; its ancestors (found through its real path) contribute
    // their .ignore files, and their .gitignore files up to the repository's top.
    // `deps`, when given, records every file and folder the rules were read from or looked for.
    explicit IgnoreRules(const std::filesystem::path& root, DepLog* deps = nullptr);

    // The rules that apply to the root's own entries, before the root's own files are read.
    const IgnoreNodePtr& above_root() const { return above_root_; }

    // The node inside a directory, given what its listing holds. `dir_rel` is the directory's
    // path relative to the root ("" for the root itself); `dir_path` its path on disk.
    // `deps`, when given, records the files read for this folder instead of the log given to
    // the constructor.
    IgnoreNodePtr enter(const IgnoreNodePtr& parent, const std::string& dir_path,
                        std::string_view dir_rel, bool has_dot_ignore, bool has_gitignore,
                        bool has_git, DepLog* deps = nullptr) const;

    // Whether `rel` (relative to the root, '/' separators) is ignored, git's way: an entry
    // below an ignored directory is ignored too. Reads the ignore files along the path.
    bool is_ignored(std::string_view rel, bool is_dir) const;

  private:
    std::shared_ptr<const IgnoreFile> global_for_repo(const std::filesystem::path& repo_top,
                                                      const std::filesystem::path& git_path,
                                                      DepLog* deps) const;

    std::filesystem::path root_;
    DepLog* deps_ = nullptr;
    IgnoreNodePtr above_root_;
    mutable std::mutex mu_;
    mutable std::unordered_map<std::string, std::shared_ptr<const IgnoreFile>> globals_;
};

// One entry of a listed folder. `is_dir`: the entry itself is a folder (a link to one is not).
struct ListedEntry {
    std::string_view name;
    bool is_dir = false;
};

// Which of a folder's entries git's ignore rules exclude, as `git check-ignore --no-index`
// answers for them, without running git: the .gitignore files of the folder and its parents up
// to the repository's top, its info/exclude and the global excludes file (.ignore files do not
// count); an entry inside an ignored folder is ignored too. The repository is the nearest one
// above the folder's real path. Nothing when there is none, or when the folder lies inside a
// repository's .git folder (git answers nothing there either).
std::optional<std::vector<bool>> git_ignored_entries(const std::filesystem::path& folder,
                                                     const std::vector<ListedEntry>& entries);

// Where a repository keeps its files: the folder a ".git" entry names (a folder, or a file
// holding "gitdir: <path>"), and the common folder of a linked worktree.
struct GitDirs {
    std::filesystem::path git_dir;
    std::filesystem::path common_dir;
};
std::optional<GitDirs> resolve_git_dir(const std::filesystem::path& dot_git,
                                       DepLog* deps = nullptr);

// core.excludesFile as git finds it (system, global and the repository's own configuration,
// the last setting winning), else $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore.
std::optional<std::filesystem::path> global_excludes_file(const std::optional<GitDirs>& repo,
                                                          const std::filesystem::path& repo_top,
                                                          DepLog* deps = nullptr);

// The value of core.excludesFile in one configuration text, if set ("~/" expanded).
std::optional<std::string> config_excludes_file(std::string_view config);

}  // namespace tavro::search
