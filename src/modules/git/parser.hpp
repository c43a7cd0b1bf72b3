#pragma once
// Readers of git's machine formats: porcelain v2 status, log records with short statistics,
// diff-tree raw + numstat, branch and worktree listings. Pure functions over git's bytes;
// a text that is not UTF-8 is decoded item by item, never dropped as a whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tavro::git {

// ---- status ---------------------------------------------------------------------------------

struct StatusEntry {
    std::string path;                          // as git printed it, decoded
    std::optional<std::string> original_path;  // rename or copy source
    char x = ' ';                              // index status ('.' read as a blank)
    char y = ' ';                              // work-tree status
    bool conflicted = false;                   // an unmerged path ("u" record)
};

// A merge that stopped before its commit (MERGE_HEAD present), with its two sides named.
struct MergeState {
    std::string ours;           // the current branch, or HEAD's short hash when detached
    std::string theirs;         // the branch, tag or commit being merged in
    std::string theirs_commit;  // its full hash
};

struct GitStatus {
    std::string repo_root;
    std::string branch = "HEAD";
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    bool detached = false;
    std::string head_oid;  // from the branch.oid header; "(initial)" before the first commit
    bool truncated = false;
    // Entries git listed, those beyond the output cap included; nothing when not counted.
    std::optional<uint64_t> listed;
    std::vector<StatusEntry> changed;
    uint32_t stash_count = 0;
    std::optional<MergeState> merge;
};

// What one entry adds to a status reply besides its paths (keys, flags, label).
inline constexpr size_t kStatusEntryJsonBytes = 168;

// Reads `git status --porcelain=v2 --branch -z` output into `status` (branch header and
// entries). Malformed records are skipped one by one. Output that was cut short (`complete`
// false) loses its unfinished last record and a rename whose source record was cut off, so no
// entry holds a path git never listed. The entries end where their reply would pass `budget`
// bytes (kStatusEntryJsonBytes and the paths per entry); `truncated` is then set.
void parse_porcelain_v2(std::string_view bytes, GitStatus& status, bool complete = true,
                        size_t budget = SIZE_MAX);

// Counts the entries of the same listing fed in pieces of any size, also the part past the
// output cap that is never kept.
class StatusEntryCounter {
  public:
    void feed(std::string_view bytes);
    uint64_t entries() const { return entries_; }

  private:
    void end_record();
    uint64_t entries_ = 0;
    size_t record_size_ = 0;
    char head_[2] = {0, 0};
    bool source_next_ = false;  // the next record is the source path of a rename
};

bool entry_untracked(const StatusEntry& e);
bool entry_staged(const StatusEntry& e);
bool entry_unstaged(const StatusEntry& e);
const char* status_label(char x, char y);

// The name of the merged side from the first line of MERGE_MSG as git writes it ("Merge branch
// 'x'", "Merge remote-tracking branch 'origin/x'", "Merge tag 'v1'", "Merge commit '<hash>'"
// shortened); nothing for a message of the user's own or one that names a remote's URL.
std::optional<std::string> merged_name_from_message(std::string_view message);
// `git name-rev --name-only` output as a name to show: "remotes/" and "tags/" dropped, and the
// "^0" git adds to a tag.
std::string shown_rev_name(std::string_view name_rev);

Json status_entry_json(const StatusEntry& e);
Json status_json(const GitStatus& s);

// ---- log ------------------------------------------------------------------------------------

// 1 to 64 ASCII hexadecimal digits, either case.
bool is_hex_sha(std::string_view text);

struct ShortStat {
    uint32_t files = 0;
    uint32_t insertions = 0;
    uint32_t deletions = 0;
    bool operator==(const ShortStat&) const = default;
};
// The counts of the first summary line ("2 files changed, 10 insertions(+), 3 deletions(-)").
ShortStat parse_shortstat(std::string_view text);

struct CommitSummary {
    std::string sha;
    std::string author;
    std::string author_email;
    int64_t timestamp_secs = 0;
    std::vector<std::string> parents;
    std::string subject;
    ShortStat stat;
};

// The format `git log` is asked for: hash, author, e-mail, date, parents, subject.
inline constexpr const char* kLogFormat = "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%P%x1f%s";
std::vector<CommitSummary> parse_log(std::string_view bytes, size_t expected = 0);
Json commit_summary_json(const CommitSummary& c);

// ---- commit files ---------------------------------------------------------------------------

struct CommitFile {
    std::string path;
    std::optional<std::string> original_path;
    char status = 'M';
    uint32_t added = 0;
    uint32_t removed = 0;
    bool binary = false;
};

// Reads `git diff-tree -r -z --raw --numstat` output: raw records first, numstat after.
std::vector<CommitFile> parse_commit_files(std::string_view bytes);
std::string commit_status_label(char status);
Json commit_file_json(const CommitFile& f);

// ---- branches and worktrees -----------------------------------------------------------------

struct BranchRow {
    std::string name;
    std::string kind;  // "local", "worktree" or "remote"
    std::optional<std::string> worktree_path;
    bool is_head = false;
    bool is_detached = false;
};

// Lines of `git branch --format=%(refname:short)%00%(HEAD)`.
std::vector<BranchRow> local_branch_rows(const std::vector<std::string>& lines, bool detached);
// Lines of `git worktree list --porcelain`.
std::vector<BranchRow> worktree_rows(const std::vector<std::string>& lines);
// Lines of `git branch -r --format=%(refname:short)`; remote branches that have a local
// namesake are left out.
std::vector<BranchRow> remote_rows(const std::vector<std::string>& lines,
                                   const std::vector<BranchRow>& local);
// One row per name (a branch another worktree is on shows as that worktree), sorted by kind
// (local, worktree, remote) and then by name, byte by byte.
std::vector<BranchRow> merge_branch_rows(std::vector<BranchRow> rows);
Json branch_row_json(const BranchRow& b);

}  // namespace tavro::git
