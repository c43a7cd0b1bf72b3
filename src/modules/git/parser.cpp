/*
 * Turns the raw bytes and lines that git prints into plain structs, and those structs into the
 * JSON of the replies. Each listing takes the same path: it is cut at NULs or newlines, its
 * records are told apart by their first characters or separators, and a record that does not fit
 * is skipped while reading goes on. Text is decoded with utf8_lossy item by item, after the
 * cutting, so odd bytes in one name cannot disturb its neighbours. The functions share no state;
 * only StatusEntryCounter remembers something between calls. The branch listings build on each
 * other: local rows come first, remote rows are filtered against them, and merge_branch_rows joins
 * the lists.
 */
#include "modules/git/parser.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"

namespace tavro::git {
namespace {

// Empty pieces are dropped, so the NUL that ends the last record yields no extra one, and an
// unterminated tail still counts as a piece: "a\0\0b" gives "a" and "b". The views point into
// `bytes`, which must outlive them.
std::vector<std::string_view> split_nul(std::string_view bytes) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t nul = bytes.find('\0', start);
        const size_t end = nul == std::string_view::npos ? bytes.size() : nul;
        if (end > start) out.push_back(bytes.substr(start, end - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    return out;
}

// Runs of blanks count as one separator, and blanks at either end give no empty words. The views
// point into `s`.
std::vector<std::string_view> split_ascii_space(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && text::is_ascii_space(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !text::is_ascii_space(s[i])) ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A count git printed (an optional '+'); 0 for anything else.
uint32_t count_of(std::string_view s) {
    return text::parse_unsigned<uint32_t>(s, text::Plus::Allow).value_or(0);
}

// Reads the whole text or nothing: a lone sign, an empty text or a stray character such as in
// "12x" gives 0, never the digits read so far.
int64_t parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    uint64_t n = 0;
    // The negative side reaches one further than the positive one, so the bound depends on the
    // sign.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > limit) return 0;
    }
    // The negation is done unsigned because the lowest int64_t has no positive counterpart;
    // negating it as a signed number would overflow.
    return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

// The rest of a record after `blanks` blanks; nothing when it has fewer.
std::optional<std::string_view> after_blanks(std::string_view rest, int blanks) {
    // Only the leading blanks are counted, so blanks inside a path survive: "a b my file" after 2
    // blanks is "my file".
    size_t pos = 0;
    for (int i = 0; i < blanks; ++i) {
        pos = rest.find(' ', pos);
        if (pos == std::string_view::npos) return std::nullopt;
        ++pos;
    }
    return rest.substr(pos);
}

// Porcelain v2 prints '.' for an unchanged side, while entry_staged and entry_unstaged test for a
// blank.
char dot_as_blank(char c) {
    return c == '.' ? ' ' : c;
}

// Status letters are later put into JSON one char at a time, and a lone byte from 0x80 up would
// not be valid UTF-8.
bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

Json nullable(const std::optional<std::string>& s) {
    return s ? Json(*s) : Json(nullptr);
}

}  // namespace

// ---- status ---------------------------------------------------------------------------------

void parse_porcelain_v2(std::string_view bytes, GitStatus& st, bool complete, size_t budget) {
    if (!complete) {
        // Only records that git finished with their NUL.
        const size_t end = bytes.rfind('\0');
        // Cuts just behind the last NUL: "? a\0? lon" keeps "? a\0", and input without a NUL
        // leaves nothing.
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
    }
    const auto records = split_nul(bytes);
    // What the entries' reply takes so far; past the budget the list ends there.
    size_t spent = 0;
    // Stays set once an entry did not fit, so a later, shorter entry cannot slip in and leave a
    // gap in the list.
    bool full = false;
    auto room = [&](size_t path_bytes) {
        // With a budget of 1,048,576 and paths of 32 bytes, an entry costs 168 + 32 = 200: 5,242
        // entries take 1,048,400, and the next would reach 1,048,600, so the list ends there.
        const size_t cost = kStatusEntryJsonBytes + path_bytes;
        if (full || spent + cost > budget) {
            full = true;
            st.truncated = true;
            return false;
        }
        spent += cost;
        return true;
    };
    // An ordinary, renamed or unmerged record: XY, then `blanks` fields, then the path.
    auto change = [&](std::string_view rest, int blanks, std::optional<std::string> original,
                      bool unmerged = false) -> void {
        // Both letters are checked before anything is charged to the budget, so a malformed record
        // costs nothing. Since only ASCII passes, status_entry_json can write x and y without
        // decoding them.
        if (rest.size() < 2 || !is_ascii(rest[0]) || !is_ascii(rest[1])) return;
        const auto path = after_blanks(rest, blanks);
        if (!path) return;
        // The size must be taken before `original` is moved into the entry below.
        if (!room(path->size() + (original ? original->size() : 0))) return;
        st.changed.push_back(StatusEntry{text::utf8_lossy(*path), std::move(original),
                                         dot_as_blank(rest[0]), dot_as_blank(rest[1]), unmerged});
    };

    // Advances one record at a time, except for a rename, which takes two. The loop also ends as
    // soon as the budget is used up.
    for (size_t i = 0; i < records.size() && !full; ++i) {
        const std::string_view r = records[i];
        if (r.starts_with("# branch.oid ")) {
            st.head_oid = text::utf8_lossy(r.substr(13));
        } else if (r.starts_with("# branch.head ")) {
            const auto head = r.substr(14);
            st.branch = text::utf8_lossy(head);
            // On a detached HEAD `branch` holds the literal "(detached)" as well; the flag is what
            // tells it from a branch name.
            st.detached = head == "(detached)";
        } else if (r.starts_with("# branch.upstream ")) {
            st.upstream = text::utf8_lossy(r.substr(18));
        } else if (r.starts_with("# branch.ab ")) {
            // "# branch.ab +2 -1" gives the words "+2" and "-1", hence ahead 2 and behind 1. A
            // missing word leaves its count as it was.
            const auto words = split_ascii_space(r.substr(12));
            if (!words.empty()) {
                auto w = words[0];
                while (!w.empty() && w.front() == '+') w.remove_prefix(1);
                st.ahead = count_of(w);
            }
            if (words.size() > 1) {
                // count_of accepts a plus sign but no minus, so without this stripping "-1" would
                // be read as 0.
                auto w = words[1];
                while (!w.empty() && w.front() == '-') w.remove_prefix(1);
                st.behind = count_of(w);
            }
        } else if (r.size() < 2 || r.starts_with("# ")) {
            // Headers not handled above, and pieces too short to carry a type and a blank, are
            // passed over.
            continue;
        } else if (r.starts_with("1 ")) {
            // What follows "1 " is XY, the submodule field, three modes and two hashes, so the
            // path stands after 7 blanks. A rename has its score in addition (8), an unmerged
            // record one more mode and one more hash (9).
            change(r.substr(2), 7, std::nullopt);
        } else if (r.starts_with("2 ")) {
            // The source path is the record that follows.
            std::string original;
            if (i + 1 < records.size()) {
                // The index moves on even if change() then rejects the entry; otherwise a source
                // file named "? x" would be read as an untracked entry of its own.
                original = text::utf8_lossy(records[++i]);
            } else if (!complete) {
                continue;  // its source was cut off
            }
            change(r.substr(2), 8, std::move(original));
        } else if (r.starts_with("u ")) {
            change(r.substr(2), 9, std::nullopt, true);
        } else if (r.starts_with("? ")) {
            // room() has set `truncated` by the time it refuses, so leaving the loop is all that
            // remains to do.
            if (!room(r.size() - 2)) break;
            st.changed.push_back(
                StatusEntry{text::utf8_lossy(r.substr(2)), std::nullopt, '?', '?'});
        }
    }
}

// Runs at each NUL and judges the finished record by its first two bytes alone, so a malformed
// record that parse_porcelain_v2 would skip still counts here.
void StatusEntryCounter::end_record() {
    if (record_size_ == 0) return;  // empty pieces are no records
    // This test has to come first: the source path of a rename is free text and may itself begin
    // with "1 " or "? ".
    if (source_next_) {
        source_next_ = false;
    } else if (record_size_ >= 2 && head_[1] == ' ') {
        switch (head_[0]) {
            case '1':
            case 'u':
            case '?':
                ++entries_;
                break;
            case '2':
                ++entries_;
                // A rename is one entry spread over two records, so the next one must not be
                // counted.
                source_next_ = true;
                break;
            default:
                break;
        }
    }
    record_size_ = 0;
}

// Keeps only the length and the first two bytes of the record in progress, so a record may be
// split anywhere. Feeding "1" and then " M. ...\0" still puts "1 " into `head_` and counts one
// entry. A last record without its NUL is not counted.
void StatusEntryCounter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t nul = bytes.find('\0');
        const std::string_view piece = bytes.substr(0, nul);
        // `record_size_` is what earlier pieces already brought, so bytes land in their place in
        // the record, not in the piece.
        for (size_t i = 0; i < piece.size() && record_size_ + i < 2; ++i) {
            head_[record_size_ + i] = piece[i];
        }
        record_size_ += piece.size();
        if (nul == std::string_view::npos) return;
        end_record();
        bytes.remove_prefix(nul + 1);
    }
}

bool entry_untracked(const StatusEntry& e) {
    return e.x == '?' && e.y == '?';
}

// Untracked entries have '?' in both columns, so a test for a blank alone would call them staged.
bool entry_staged(const StatusEntry& e) {
    return e.x != ' ' && !entry_untracked(e);
}

// True for untracked entries too, since their y is '?'. An entry can be both staged and unstaged,
// as with x 'M' and y 'M'.
bool entry_unstaged(const StatusEntry& e) {
    return e.y != ' ';
}

const char* status_label(char x, char y) {
    if (x == '?' && y == '?') return "Untracked";
    if (x == 'A') return "Added";
    // The order decides when the columns differ: each letter is looked for on both sides before
    // the next is tried, so 'R' with 'M' is "Modified", not "Renamed". 'A' in the index wins over
    // all of these, and a letter outside the list, such as 'T', ends as "Changed".
    for (char c : {'M', 'D', 'R', 'C', 'U'}) {
        if (x == c || y == c) {
            switch (c) {
                case 'M':
                    return "Modified";
                case 'D':
                    return "Deleted";
                case 'R':
                    return "Renamed";
                case 'C':
                    return "Copied";
                default:
                    return "Unmerged";
            }
        }
    }
    return "Changed";
}

// kStatusEntryJsonBytes stands for the keys and short values written here. A key added without
// raising that constant makes the budget in parse_porcelain_v2 count too little.
Json status_entry_json(const StatusEntry& e) {
    Json j = Json::object();
    j["path"] = e.path;
    j["originalPath"] = nullable(e.original_path);
    j["indexStatus"] = std::string(1, e.x);
    j["worktreeStatus"] = std::string(1, e.y);
    j["staged"] = entry_staged(e);
    j["unstaged"] = entry_unstaged(e);
    j["untracked"] = entry_untracked(e);
    j["statusLabel"] = status_label(e.x, e.y);
    j["conflicted"] = e.conflicted;
    return j;
}

// Takes the first quoted name of the first line: "Merge branch 'x' into y" gives "x". A missing or
// empty quoted part gives nothing.
std::optional<std::string> merged_name_from_message(std::string_view message) {
    const std::string_view line = message.substr(0, message.find('\n'));
    if (!line.starts_with("Merge ")) return std::nullopt;
    const size_t open = line.find('\'');
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = line.find('\'', open + 1);
    if (close == std::string_view::npos || close == open + 1) return std::nullopt;
    // "Merge branch 'main' of <url>": the name alone would read as a branch of this repository.
    if (line.substr(close + 1).starts_with(" of ")) return std::nullopt;
    std::string_view name = line.substr(open + 1, close - open - 1);
    // The word between "Merge " (6 characters) and the quote tells a commit from a branch, so a
    // branch whose name happens to be all hex digits is not cut to 7.
    const std::string_view kind = line.substr(6, open - 6);
    if (kind == "commit " && name.size() > 7 && is_hex_sha(name)) name = name.substr(0, 7);
    return text::utf8_lossy(name);
}

// At most one prefix is removed, and "origin/" stays: "remotes/origin/x" becomes "origin/x",
// "tags/v1^0" becomes "v1".
std::string shown_rev_name(std::string_view name) {
    for (std::string_view prefix : {"remotes/", "tags/"}) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    if (name.ends_with("^0")) name.remove_suffix(2);
    return text::utf8_lossy(name);
}

Json status_json(const GitStatus& s) {
    Json j = Json::object();
    j["repoRoot"] = s.repo_root;
    j["branch"] = s.branch;
    j["upstream"] = nullable(s.upstream);
    j["ahead"] = s.ahead;
    j["behind"] = s.behind;
    j["isDetached"] = s.detached;
    j["truncated"] = s.truncated;
    // The length of the list is the true total only when nothing was cut. After a cut the
    // separately counted `listed` is used, or null if there is none, so the reader never takes the
    // shortened length for the total.
    if (!s.truncated) {
        j["totalChanges"] = s.changed.size();
    } else {
        j["totalChanges"] = s.listed ? Json(*s.listed) : Json(nullptr);
    }
    Json files = Json::array();
    for (const auto& e : s.changed) files.push_back(status_entry_json(e));
    j["changedFiles"] = std::move(files);
    j["stashCount"] = s.stash_count;
    if (s.merge) {
        Json m = Json::object();
        m["ours"] = s.merge->ours;
        m["theirs"] = s.merge->theirs;
        m["theirsCommit"] = s.merge->theirs_commit;
        j["merge"] = std::move(m);
    } else {
        j["merge"] = nullptr;
    }
    return j;
}

// ---- log ------------------------------------------------------------------------------------

bool is_hex_sha(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Finds the first line that speaks of changed files and splits it at its commas. Git leaves out a
// part that is zero, so "1 file changed, 2 deletions(-)" gives 1, 0 and 2; without such a line all
// three are 0.
ShortStat parse_shortstat(std::string_view text) {
    ShortStat out;
    std::string_view line;
    bool found = false;
    size_t start = 0;
    while (start <= text.size() && !found) {
        const size_t nl = text.find('\n', start);
        const auto candidate =
            text::trim(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (candidate.find("file changed") != std::string_view::npos ||
            candidate.find("files changed") != std::string_view::npos) {
            line = candidate;
            found = true;
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    if (!found) return out;
    size_t pos = 0;
    while (pos <= line.size()) {
        const size_t comma = line.find(',', pos);
        // When no comma follows, `comma` is npos and substr takes the rest of the line.
        const auto part =
            text::trim(line.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
        size_t w = 0;
        while (w < part.size() && !text::is_ascii_space(part[w])) ++w;
        const auto word = part.empty() ? std::string_view("0") : part.substr(0, w);
        const uint32_t n = count_of(word);
        if (part.find("file") != std::string_view::npos) {
            out.files = n;
        } else if (part.find("insertion") != std::string_view::npos) {
            out.insertions = n;
        } else if (part.find("deletion") != std::string_view::npos) {
            out.deletions = n;
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

std::vector<CommitSummary> parse_log(std::string_view bytes, size_t expected) {
    std::vector<CommitSummary> commits;
    commits.reserve(expected);
    // The commit a summary line belongs to; none after a header that was left out.
    CommitSummary* current = nullptr;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t nl = bytes.find('\n', start);
        std::string_view line =
            bytes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? bytes.size() : nl + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        // Only header lines carry the 0x1f separator of kLogFormat. Testing for it first keeps a
        // commit whose subject says "file changed" from being read as a statistics line.
        if (line.find('\x1f') != std::string_view::npos) {
            std::string_view fields[6];
            std::string_view rest = line;
            for (int f = 0; f < 6; ++f) {
                // The last field takes all that is left, so a 0x1f inside the subject stays part
                // of it.
                if (f == 5) {
                    fields[f] = rest;
                    break;
                }
                const size_t us = rest.find('\x1f');
                if (us == std::string_view::npos) {
                    fields[f] = rest;
                    rest = {};
                    // A header with too few separators leaves its remaining fields empty instead
                    // of being dropped.
                    for (int g = f + 1; g < 6; ++g) fields[g] = {};
                    break;
                }
                fields[f] = rest.substr(0, us);
                rest = rest.substr(us + 1);
            }
            if (!is_hex_sha(fields[0])) {
                // Without this reset, the statistics that follow a rejected header would overwrite
                // those of the commit before it.
                current = nullptr;
                continue;
            }
            CommitSummary c;
            c.sha = std::string(fields[0]);
            c.author = text::utf8_lossy(fields[1]);
            c.author_email = text::utf8_lossy(fields[2]);
            c.timestamp_secs = parse_i64(fields[3].empty() ? "0" : fields[3]);
            // A root commit has no parents and leaves the list empty; a merge gives two or more.
            for (auto p : split_ascii_space(fields[4])) c.parents.emplace_back(p);
            c.subject = text::utf8_lossy(fields[5]);
            commits.push_back(std::move(c));
            // push_back may move the whole vector, so the pointer is taken anew after each one;
            // nothing is added between here and its use.
            current = &commits.back();
        } else if (current && (line.find("file changed") != std::string_view::npos ||
                               line.find("files changed") != std::string_view::npos)) {
            current->stat = parse_shortstat(line);
        }
    }
    return commits;
}

Json commit_summary_json(const CommitSummary& c) {
    Json j = Json::object();
    j["sha"] = c.sha;
    j["shortSha"] = c.sha.substr(0, 7);
    j["author"] = c.author;
    j["authorEmail"] = c.author_email;
    j["timestampSecs"] = c.timestamp_secs;
    j["parents"] = c.parents;
    j["subject"] = c.subject;
    j["filesChanged"] = c.stat.files;
    j["insertions"] = c.stat.insertions;
    j["deletions"] = c.stat.deletions;
    return j;
}

// ---- commit files ---------------------------------------------------------------------------

std::vector<CommitFile> parse_commit_files(std::string_view bytes) {
    const auto pieces = split_nul(bytes);
    std::vector<CommitFile> files;
    std::vector<std::string_view> raw_paths;  // each entry's path as git printed it
    size_t i = 0;
    // Raw records: ":<modes> <hashes> <status>", then one path (two for a rename or copy).
    while (i < pieces.size() && pieces[i].starts_with(':')) {
        const auto header = pieces[i];
        const size_t blank = header.rfind(' ');
        // The status is the last word of the header. For a rename or copy it carries a similarity
        // score, as in "R086", of which only the letter is kept.
        const auto token = blank == std::string_view::npos ? header : header.substr(blank + 1);
        const char status = token.empty() ? '?' : token.front();
        const size_t paths = (status == 'R' || status == 'C') ? 2 : 1;
        // The record's paths are missing at the end of the input. Moving `i` to the end also keeps
        // the numstat loop from running.
        if (i + paths >= pieces.size()) {
            i = pieces.size();
            break;
        }
        CommitFile f;
        f.status = status;
        if (paths == 2) {
            f.original_path = text::utf8_lossy(pieces[i + 1]);
            // Git prints the source first and the destination second. Each entry of `files` gets
            // exactly one in `raw_paths`, so the same index fits both.
            raw_paths.push_back(pieces[i + 2]);
        } else {
            raw_paths.push_back(pieces[i + 1]);
        }
        files.push_back(std::move(f));
        i += 1 + paths;
    }
    // Numstat records: "<added>\t<removed>\t<path>", or an empty path and two more pieces.
    while (i < pieces.size()) {
        // `i` already points past this record, so for a rename the two paths are at `i` and `i +
        // 1`.
        const auto rec = pieces[i++];
        const size_t t1 = rec.find('\t');
        const size_t t2 = t1 == std::string_view::npos ? t1 : rec.find('\t', t1 + 1);
        if (t2 == std::string_view::npos) continue;
        const auto added = rec.substr(0, t1);
        const auto removed = rec.substr(t1 + 1, t2 - t1 - 1);
        std::string_view path = rec.substr(t2 + 1);
        std::string_view before;
        // For a rename with -z the record is "3\t1\t" and ends there; source and destination
        // follow as pieces of their own.
        if (path.empty()) {
            if (i + 1 >= pieces.size()) break;
            before = pieces[i];
            path = pieces[i + 1];
            i += 2;
        }
        for (size_t k = 0; k < files.size(); ++k) {
            // Compared as raw bytes, because two different names that are not UTF-8 can decode to
            // the same text. A numstat record without a raw counterpart is ignored, and a file
            // without numstat keeps its zero counts.
            if (raw_paths[k] != path) continue;
            auto& f = files[k];
            // Git prints "-" in both columns for a binary file, which has no line counts.
            f.binary = added == "-" && removed == "-";
            f.added = f.binary ? 0 : count_of(added);
            f.removed = f.binary ? 0 : count_of(removed);
            if (!before.empty() && before != path && !f.original_path) {
                f.original_path = text::utf8_lossy(before);
            }
            break;
        }
    }
    // Paths are decoded only now that the matching, which needs the original bytes, is done.
    for (size_t k = 0; k < files.size(); ++k) files[k].path = text::utf8_lossy(raw_paths[k]);
    return files;
}

std::string commit_status_label(char status) {
    switch (status) {
        case 'A':
            return "Added";
        case 'C':
            return "Copied";
        case 'D':
            return "Deleted";
        case 'M':
            return "Modified";
        case 'R':
            return "Renamed";
        case 'T':
            return "Type changed";
        case 'U':
            return "Unmerged";
        default:
            // A letter without a label is shown as it is, "Status X"; decoding covers a byte that
            // is not ASCII.
            return "Status " + text::utf8_lossy(std::string(1, status));
    }
}

Json commit_file_json(const CommitFile& f) {
    Json j = Json::object();
    j["path"] = f.path;
    j["originalPath"] = nullable(f.original_path);
    j["status"] = text::utf8_lossy(std::string(1, f.status));
    j["statusLabel"] = commit_status_label(f.status);
    j["added"] = f.added;
    j["removed"] = f.removed;
    j["isBinary"] = f.binary;
    return j;
}

// ---- branches and worktrees -----------------------------------------------------------------

std::vector<BranchRow> local_branch_rows(const std::vector<std::string>& lines, bool detached) {
    std::vector<BranchRow> rows;
    for (const auto& line : lines) {
        // A line is the short name, a NUL and "*" or a blank. Without a NUL the whole line is the
        // name and the row is not the head.
        const size_t nul = line.find('\0');
        std::string name = line.substr(0, nul);
        if (name.empty()) continue;
        std::string marker;
        if (nul != std::string::npos) {
            const size_t next = line.find('\0', nul + 1);
            marker = line.substr(nul + 1, next == std::string::npos ? next : next - nul - 1);
        }
        const bool head = marker == "*";
        // `detached` describes the repository as a whole, so it is applied only to the row marked
        // as head.
        rows.push_back(BranchRow{std::move(name), "local", std::nullopt, head, head && detached});
    }
    return rows;
}

// Collects the lines of one worktree in `open` until the next "worktree " line closes it. Lines
// with other keywords, and attributes before the first worktree, have no effect.
std::vector<BranchRow> worktree_rows(const std::vector<std::string>& lines) {
    struct Record {
        std::optional<std::string> path, branch, head;
        bool bare = false;
    };
    std::vector<BranchRow> rows;
    std::optional<Record> open;
    // A bare entry has no checked-out files and gets no row, nor does one with neither branch nor
    // HEAD. Without a branch the name is built from the hash, as in "(detached @ 1a2b3c4)".
    auto close = [&] {
        if (!open || open->bare) return;
        std::string name;
        if (open->branch) {
            name = *open->branch;
        } else if (open->head) {
            name = "(detached @ " + open->head->substr(0, 7) + ")";
        } else {
            return;
        }
        rows.push_back(
            BranchRow{std::move(name), "worktree", open->path.value_or(""), false, !open->branch});
    };
    for (const std::string_view line : lines) {
        if (line.starts_with("worktree ")) {
            close();
            open = Record{};
            open->path = std::string(text::trim(line.substr(9)));
        } else if (line.starts_with("HEAD ")) {
            if (open) open->head = std::string(text::trim(line.substr(5)));
        } else if (line.starts_with("branch ")) {
            auto b = text::trim(line.substr(7));
            if (b.starts_with("refs/heads/")) b.remove_prefix(11);
            if (open) open->branch = std::string(b);
        } else if (line.starts_with("bare")) {
            if (open) open->bare = true;
        }
    }
    // No further "worktree " line follows the last record, so it has to be closed here.
    close();
    return rows;
}

std::vector<BranchRow> remote_rows(const std::vector<std::string>& lines,
                                   const std::vector<BranchRow>& local) {
    // `local` may hold rows of other kinds; only true local branches hide a remote one.
    std::unordered_set<std::string> local_names;
    for (const auto& r : local) {
        if (r.kind == "local") local_names.insert(r.name);
    }
    std::vector<BranchRow> rows;
    for (const std::string_view raw : lines) {
        const auto line = text::trim(raw);
        // Splits at the first slash, so "origin/feature/x" is compared as "feature/x". The row
        // itself keeps the full name, which lets it stand beside a local branch.
        const size_t slash = line.find('/');
        if (slash == std::string_view::npos) continue;
        const auto branch = line.substr(slash + 1);
        if (branch.empty() || branch == "HEAD" || local_names.count(std::string(branch))) continue;
        rows.push_back(BranchRow{std::string(line), "remote", std::nullopt, false, false});
    }
    return rows;
}

// The first row of a name wins, except that a worktree row may replace a local one. A local row
// that comes after its worktree row is dropped, so callers must pass the local rows first.
std::vector<BranchRow> merge_branch_rows(std::vector<BranchRow> rows) {
    std::vector<BranchRow> merged;
    std::unordered_map<std::string, size_t> at;
    for (auto& row : rows) {
        auto it = at.find(row.name);
        if (it == at.end()) {
            // An index stays valid while `merged` grows, where a pointer would not. The name is
            // copied into the map before the row is moved away.
            at.emplace(row.name, merged.size());
            merged.push_back(std::move(row));
            continue;
        }
        auto& kept = merged[it->second];
        // The worktree listing also contains the worktree the user is in. The head test keeps its
        // branch as a local row with `is_head` set; worktree rows never carry that flag.
        if (row.kind == "worktree" && kept.kind == "local" && !kept.worktree_path &&
            !kept.is_head) {
            kept = std::move(row);
        }
    }
    auto rank = [](const std::string& kind) {
        return kind == "local" ? 0 : kind == "worktree" ? 1 : 2;
    };
    std::stable_sort(merged.begin(), merged.end(), [&](const BranchRow& a, const BranchRow& b) {
        // Names are unique by now, so kind and name together settle the order completely.
        const int ra = rank(a.kind), rb = rank(b.kind);
        if (ra != rb) return ra < rb;
        return a.name < b.name;
    });
    return merged;
}

Json branch_row_json(const BranchRow& b) {
    Json j = Json::object();
    j["name"] = b.name;
    j["kind"] = b.kind;
    j["worktreePath"] = nullable(b.worktree_path);
    j["isHead"] = b.is_head;
    j["isDetached"] = b.is_detached;
    return j;
}

}  // namespace tavro::git
