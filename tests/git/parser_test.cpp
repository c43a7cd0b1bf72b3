// Readers of git's machine formats, on hand-made output.
#include <gtest/gtest.h>

#include "modules/git/parser.hpp"

namespace tavro::git {
namespace {

using namespace std::string_literals;

// Omits the third argument, which the tests on cut output pass as false. Callers whose text holds
// a NUL build it with the `s` suffix, because a plain literal would turn into a string that ends
// at its first NUL.
GitStatus parse_status(const std::string& bytes) {
    GitStatus s;
    parse_porcelain_v2(bytes, s);
    return s;
}

// Each header is a NUL-terminated field of its own. The signs in `+3 -1` mark the side and not the
// value, so the counts come out as 3 ahead and 1 behind.
TEST(GitPorcelainV2, ReadsTheBranchHeaders) {
    auto s = parse_status(
        "# branch.oid abc\0# branch.head feature/x\0# branch.upstream origin/feature/x\0"
        "# branch.ab +3 -1\0"s);
    EXPECT_EQ(s.branch, "feature/x");
    EXPECT_EQ(s.upstream, "origin/feature/x");
    EXPECT_EQ(s.ahead, 3u);
    EXPECT_EQ(s.behind, 1u);
    EXPECT_FALSE(s.detached);

    // The name git prints for a detached head stays in `branch` as it is; the flag is what tells
    // it from a real branch. With no upstream header the optional stays unset rather than becoming
    // an empty string.
    auto d = parse_status("# branch.oid abc\0# branch.head (detached)\0"s);
    EXPECT_EQ(d.branch, "(detached)");
    EXPECT_TRUE(d.detached);
    EXPECT_FALSE(d.upstream.has_value());

    // With no output at all, the branch still has the name "HEAD" and the counts are zero.
    auto none = parse_status("");
    EXPECT_EQ(none.branch, "HEAD");
    EXPECT_EQ(none.ahead, 0u);

    // Damaged counts do not stop the reading: repeated plus signs are passed over, so `++7` gives
    // 7, and `x`, which is no number, gives 0.
    auto odd = parse_status("# branch.ab ++7 x\0"s);
    EXPECT_EQ(odd.ahead, 7u);
    EXPECT_EQ(odd.behind, 0u);
}

TEST(GitPorcelainV2, ReadsEveryRecordKind) {
    // A literal ends after the NUL wherever the next record starts with a digit: `\0` directly
    // followed by `1` or `2` would be read as one octal escape, and the separator would be lost.
    const std::string out =
        "1 .M N... 100644 100644 100644 aaa aaa src/a b.txt\0"
        "2 R. N... 100644 100644 100644 bbb bbb R100 new name.txt\0old name.txt\0"
        "u UU N... 100644 100644 100644 100644 c1 c2 c3 conflict.txt\0"
        "? -rf\0"
        "! ignored.log\0"
        "1 A. N... 000000 100644 100644 000 ddd line\nbreak\0"
        "1 M. N... 100644\0"  // too few fields: skipped
        "x unknown\0"s;
    auto s = parse_status(out);
    // Five of the eight records become entries: the ignored file, the record with too few fields
    // and the unknown kind are dropped. A path is all that remains after the fixed fields, so
    // spaces and line breaks stay in it. A `.` in the status pair is stored as a space, and a
    // rename takes the following NUL field as its old name.
    ASSERT_EQ(s.changed.size(), 5u);
    EXPECT_EQ(s.changed[0].path, "src/a b.txt");
    EXPECT_EQ(s.changed[0].x, ' ');
    EXPECT_EQ(s.changed[0].y, 'M');
    EXPECT_EQ(s.changed[1].path, "new name.txt");
    EXPECT_EQ(s.changed[1].original_path, "old name.txt");
    EXPECT_EQ(s.changed[2].path, "conflict.txt");
    EXPECT_EQ(s.changed[3].path, "-rf");
    EXPECT_EQ(s.changed[4].path, "line\nbreak");

    // Compares the dumped text, so the order of the keys is fixed here as well as their values.
    // `R.` gives index status "R" and a blank worktree status, hence staged and not unstaged.
    const auto j = status_entry_json(s.changed[1]);
    EXPECT_EQ(j.dump(), R"({"path":"new name.txt","originalPath":"old name.txt","indexStatus":"R",)"
                        R"("worktreeStatus":" ","staged":true,"unstaged":false,"untracked":false,)"
                        R"("statusLabel":"Renamed","conflicted":false})");
}

// Output cut at the cap ends in the middle of a record: no entry may hold a path git never
// listed, and the counter still counts what git listed in full.
TEST(GitPorcelainV2, OutputCutShortKeepsOnlyWholeEntries) {
    const std::string out =
        "# branch.head main\0"
        "1 .M N... 100644 100644 100644 aaa aaa kept.txt\0"
        "2 R. N... 100644 100644 100644 bbb bbb R100 new name.txt\0old name.txt\0"
        "? node_modules/happy-dom/lib/dom/dom-matrix/DOMMatrix.js\0"
        "u UU N... 100644 100644 100644 100644 c1 c2 c3 conflict.txt\0"
        "? last.txt\0"s;
    // The input has seven NUL-terminated fields but five entries: the branch header does not
    // count, and the two fields of the rename count once.
    StatusEntryCounter whole;
    whole.feed(out);
    EXPECT_EQ(whole.entries(), 5u);
    // Fed a byte at a time, it counts the same.
    StatusEntryCounter bytewise;
    // The counter has to carry its state from one call to the next: whether it is in the middle of
    // a field, and whether the field to come is only the source name of a rename.
    for (char c : out) bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.entries(), 5u);

    // Every cut: the entries are a prefix of the whole listing, each one whole.
    const auto all = parse_status(out).changed;
    ASSERT_EQ(all.size(), 5u);
    // Runs from an empty input to the full one, both included, so each byte position is tried as
    // the end of the output, also those right before and right after a NUL.
    for (size_t cut = 0; cut <= out.size(); ++cut) {
        GitStatus s;
        parse_porcelain_v2(std::string_view(out).substr(0, cut), s, false);
        // Must be an ASSERT: the loop below indexes `all` by the same position and would read past
        // its end if a cut gave more entries than the whole.
        ASSERT_LE(s.changed.size(), all.size()) << cut;
        for (size_t i = 0; i < s.changed.size(); ++i) {
            EXPECT_EQ(s.changed[i].path, all[i].path) << "cut at " << cut;
            EXPECT_EQ(s.changed[i].original_path, all[i].original_path) << "cut at " << cut;
        }
    }
    // Cut inside the rename's source: the rename is left out, not listed with half a name.
    const size_t in_source = out.find("old name") + 3;
    GitStatus s;
    // The cut falls right after "old", so the rename's own field is complete and only its source
    // is not. The entry must wait for both fields, which leaves kept.txt alone.
    parse_porcelain_v2(std::string_view(out).substr(0, in_source), s, false);
    ASSERT_EQ(s.changed.size(), 1u);
    EXPECT_EQ(s.changed[0].path, "kept.txt");
    // A cut path is never an entry.
    GitStatus half;
    // What is left of the path ends in "lib/dom/", which looks just like an untracked folder. Only
    // the missing NUL shows that it was cut, so the entries stop at the rename before it.
    parse_porcelain_v2(std::string_view(out).substr(0, out.find("dom-matrix/")), half, false);
    ASSERT_EQ(half.changed.size(), 2u);
    EXPECT_EQ(half.changed[1].path, "new name.txt");
}

// The byte 0xE9 starts a UTF-8 sequence that the following "." cannot continue. It is replaced by
// U+FFFD (EF BF BD), while the rest of that name, the branch and the next entry are untouched.
TEST(GitPorcelainV2, ANameThatIsNotUtf8SpoilsOnlyItsOwnEntry) {
    auto s = parse_status("# branch.head main\0? caf\xe9.txt\0? ok.txt\0"s);
    EXPECT_EQ(s.branch, "main");
    ASSERT_EQ(s.changed.size(), 2u);
    EXPECT_EQ(s.changed[0].path, "caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(s.changed[1].path, "ok.txt");
}

TEST(GitPorcelainV2, FlagsAndLabelsFollowTheStatusLetters) {
    struct Case {
        char x, y;
        bool staged, unstaged, untracked;
        const char* label;
    };
    const Case cases[] = {
        {' ', 'M', false, true, false, "Modified"}, {'M', ' ', true, false, false, "Modified"},
        {'A', ' ', true, false, false, "Added"},    {'A', 'M', true, true, false, "Added"},
        {' ', 'D', false, true, false, "Deleted"},  {'R', ' ', true, false, false, "Renamed"},
        {'C', 'M', true, true, false, "Modified"},  {'C', ' ', true, false, false, "Copied"},
        {'U', 'U', true, true, false, "Unmerged"},  {'A', 'A', true, true, false, "Added"},
        {'D', 'D', true, true, false, "Deleted"},   {'?', '?', false, true, true, "Untracked"},
        {'T', ' ', true, false, false, "Changed"},
    };
    for (const auto& c : cases) {
        const StatusEntry e{"p", std::nullopt, c.x, c.y};
        EXPECT_EQ(entry_staged(e), c.staged) << c.x << c.y;
        EXPECT_EQ(entry_unstaged(e), c.unstaged) << c.x << c.y;
        EXPECT_EQ(entry_untracked(e), c.untracked) << c.x << c.y;
        // The label is a C string, so its text has to be compared; EXPECT_EQ would compare the two
        // pointers.
        EXPECT_STREQ(status_label(c.x, c.y), c.label) << c.x << c.y;
    }
}

// The conflict mark comes from the record kind `u`, not from the status letters: the labels alone
// would call `AA` simply Added.
TEST(GitPorcelainV2, OnlyUnmergedRecordsAreConflicts) {
    GitStatus st;
    parse_porcelain_v2(
        "# branch.oid 0123456789abcdef\0# branch.head main\0"
        "u AA N... 000000 100644 100644 100644 0 1 2 both new\0"
        "1 A. N... 000000 100644 100644 0 1 added\0"s,
        st);
    ASSERT_EQ(st.changed.size(), 2u);
    EXPECT_EQ(st.head_oid, "0123456789abcdef");
    EXPECT_EQ(st.changed[0].path, "both new");
    EXPECT_TRUE(st.changed[0].conflicted);
    EXPECT_FALSE(st.changed[1].conflicted);
}

TEST(GitMergeNames, TheMergedSideFromGitsMessage) {
    // The name is the first quoted one, so a merge of 'a' and 'b' gives "a", and a full hash is
    // shortened to seven digits. A branch merged from a URL gives no name, nor do empty quotes or
    // a message in the user's own words.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Merge branch 'feature'\n\n# Conflicts:\n#\ta.txt\n", "feature"},
        {"Merge branch 'feat/x' into release\n", "feat/x"},
        {"Merge remote-tracking branch 'origin/main'\n", "origin/main"},
        {"Merge tag 'v1.2'\n", "v1.2"},
        {"Merge commit '0123456789abcdef0123456789abcdef01234567'\n", "0123456"},
        {"Merge branches 'a' and 'b'\n", "a"},
        {"Merge branch 'main' of https://example.com/r.git\n", std::nullopt},
        {"Bring the work in\n", std::nullopt},
        {"Merge ''\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [message, name] : cases) {
        EXPECT_EQ(merged_name_from_message(message), name) << message;
    }
    // The leading `remotes/` or `tags/` and a closing `^0` are removed for display. A suffix such
    // as `~2` stays, since without it the name would mean another commit.
    EXPECT_EQ(shown_rev_name("remotes/origin/x"), "origin/x");
    EXPECT_EQ(shown_rev_name("tags/v1^0"), "v1");
    EXPECT_EQ(shown_rev_name("feature~2"), "feature~2");
}

// Accepts 1 to 64 hex digits in either case; 64 is the length of a SHA-256 hash. The leading dash
// matters because git would take such an argument for an option.
TEST(GitLogFormat, ChecksHashes) {
    EXPECT_TRUE(is_hex_sha("a"));
    EXPECT_TRUE(is_hex_sha("ABCDEF0123"));
    EXPECT_TRUE(is_hex_sha(std::string(64, 'f')));
    EXPECT_FALSE(is_hex_sha(std::string(65, 'f')));
    EXPECT_FALSE(is_hex_sha(""));
    EXPECT_FALSE(is_hex_sha("xyz"));
    EXPECT_FALSE(is_hex_sha("-abc"));
}

// The fields are files, insertions and deletions. Git leaves out a part that is zero, so a missing
// part has to read as 0, and lines before the summary are passed over.
TEST(GitLogFormat, ReadsShortStatLines) {
    EXPECT_EQ(parse_shortstat(" 1 file changed, 1 insertion(+)"), (ShortStat{1, 1, 0}));
    EXPECT_EQ(parse_shortstat(" 3 files changed, 7 deletions(-)"), (ShortStat{3, 0, 7}));
    EXPECT_EQ(parse_shortstat("x\n 2 files changed, 10 insertions(+), 3 deletions(-)\n"),
              (ShortStat{2, 10, 3}));
    EXPECT_EQ(parse_shortstat("nothing"), (ShortStat{}));
}

TEST(GitLogFormat, ReadsHeadersAndTheirSummaries) {
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    // The unit separators stand in literals of their own because a hex escape takes in each hex
    // digit after it: `\x1f` directly followed by "Ada", "Bob" or "cut" would be read as one
    // longer escape.
    const std::string out = a +
                            "\x1f"
                            "Ada\x1f"
                            "ada@x\x1f"
                            "1700000000\x1f" +
                            b + " " + c +
                            "\x1f"
                            "Merge it\n" +
                            b +
                            "\x1f"
                            "Bob\x1f"
                            "bob@x\x1f"
                            "nope\x1f" +
                            c +
                            "\x1f"
                            "sub\x1fwith unit sep\n"
                            "\n 1 file changed, 1 insertion(+)\n" +
                            "zz\x1f"
                            "bad\x1f"
                            "x\x1f"
                            "1\x1f"
                            "\x1f"
                            "left out\n"
                            "\n 9 files changed, 9 insertions(+)\n" +
                            c +
                            "\x1f"
                            "Caf\xe9\x1f"
                            "c@x\x1f"
                            "-5\x1f"
                            "\x1f"
                            "root\r\n"
                            "\n 2 files changed, 3 insertions(+), 4 deletions(-)\n" +
                            std::string(40, 'd') +
                            "\x1f"
                            "cut";
    const auto commits = parse_log(out, 30);
    // Five headers go in and four commits come out: "zz" is no hash, so that commit is left out.
    // The last one breaks off after its second field and is still listed, with an empty subject.
    ASSERT_EQ(commits.size(), 4u);
    EXPECT_EQ(commits[0].parents, (std::vector<std::string>{b, c}));
    EXPECT_EQ(commits[0].timestamp_secs, 1700000000);
    EXPECT_EQ(commits[0].stat, (ShortStat{}));
    // The subject is the last field and runs to the end of the line, so a separator inside it
    // belongs to the text. The time "nope" on the same header becomes 0 instead of costing the
    // commit.
    EXPECT_EQ(commits[1].subject, "sub\x1fwith unit sep");
    EXPECT_EQ(commits[1].timestamp_secs, 0);
    // The summary of the left-out commit is not given to the one before it.
    EXPECT_EQ(commits[1].stat, (ShortStat{1, 1, 0}));
    EXPECT_EQ(commits[2].author, "Caf\xEF\xBF\xBD");
    EXPECT_EQ(commits[2].timestamp_secs, -5);
    EXPECT_TRUE(commits[2].parents.empty());
    EXPECT_EQ(commits[2].stat, (ShortStat{2, 3, 4}));
    EXPECT_EQ(commits[3].subject, "");
    EXPECT_EQ(commit_summary_json(commits[3])["shortSha"], "ddddddd");
}

TEST(GitCommitFilesFormat, PairsRawRecordsWithTheirCounts) {
    // Raw records come first and line counts after them. In the counts, a rename has an empty path
    // behind its second tab, and its old and new names follow as two fields; they must be consumed
    // together or the counts after them would be misread.
    const std::string out =
        ":100644 100644 a b M\0src/a.c\0"
        ":100644 100644 a a R100\0old name\0new name\0"
        ":000000 100644 0 e A\0img.png\0"
        ":100644 000000 f 0 X\0weird\0"
        "3\t1\tsrc/a.c\0"
        "0\t0\t\0old name\0new name\0"
        "-\t-\timg.png\0"
        "5\t5\tnot-listed\0"s;
    const auto files = parse_commit_files(out);
    // The raw records decide which files exist: "weird" is listed though it has no counts, and the
    // counts of "not-listed" add no file.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(commit_file_json(files[0]).dump(),
              R"({"path":"src/a.c","originalPath":null,"status":"M","statusLabel":"Modified",)"
              R"("added":3,"removed":1,"isBinary":false})");
    EXPECT_EQ(files[1].path, "new name");
    EXPECT_EQ(files[1].original_path, "old name");
    EXPECT_EQ(commit_status_label(files[1].status), "Renamed");
    // Git writes `-` for both counts of a binary file; that sets the flag and leaves the numbers
    // at 0.
    EXPECT_TRUE(files[2].binary);
    EXPECT_EQ(files[2].added, 0u);
    EXPECT_EQ(commit_status_label(files[3].status), "Status X");
    EXPECT_EQ(commit_status_label('T'), "Type changed");

    // A record cut short ends the reading.
    EXPECT_EQ(parse_commit_files(":100644 100644 a a R100\0only-one\0"s).size(), 0u);
    EXPECT_TRUE(parse_commit_files("").empty());
}

TEST(GitBranchRows, MergesLocalWorktreeAndRemoteRows) {
    // Each line holds the name, a NUL and then the head mark, which is `*` for the current branch.
    // The line with an empty name gives no row.
    const std::vector<std::string> local = {"fix-2\0"s, "Zeta\0"s,  "feature\0"s,
                                            "fix\0"s,   "main\0*"s, "\0"s};
    const std::vector<std::string> trees = {"worktree /repo",
                                            "HEAD 1111111111",
                                            "branch refs/heads/main",
                                            "",
                                            "worktree /wt/feature",
                                            "HEAD 2222222222",
                                            "branch refs/heads/feature",
                                            "",
                                            "worktree /wt/detached",
                                            "HEAD 3333333333333",
                                            "detached",
                                            "",
                                            "worktree /bare",
                                            "bare",
                                            "",
                                            "worktree /nothing",
                                            ""};
    // Only "origin/feature/x" survives: "origin/main" and "upstream/fix" have local branches of
    // the same name, and the others are a remote's HEAD or lack a remote or branch part.
    const std::vector<std::string> remote = {"origin/HEAD",      "origin",       "origin/main",
                                             "origin/feature/x", "upstream/fix", "origin/"};
    auto rows = local_branch_rows(local, false);
    auto w = worktree_rows(trees);
    // Called while `rows` still holds the local branches only, as these are the names that hide a
    // remote row.
    auto r = remote_rows(remote, rows);
    rows.insert(rows.end(), w.begin(), w.end());
    rows.insert(rows.end(), r.begin(), r.end());
    Json all = Json::array();
    for (const auto& row : merge_branch_rows(rows)) all.push_back(branch_row_json(row));
    // Rows come as local, worktree, remote, each group in byte order, which puts "Zeta" before
    // "fix". The current branch main keeps its local row although a worktree has it, while feature
    // is shown by its worktree row alone. The bare worktree and the one without a head give none.
    EXPECT_EQ(
        all.dump(),
        R"j([{"name":"Zeta","kind":"local","worktreePath":null,"isHead":false,"isDetached":false},)j"
        R"j({"name":"fix","kind":"local","worktreePath":null,"isHead":false,"isDetached":false},)j"
        R"j({"name":"fix-2","kind":"local","worktreePath":null,"isHead":false,"isDetached":false},)j"
        R"j({"name":"main","kind":"local","worktreePath":null,"isHead":true,"isDetached":false},)j"
        R"j({"name":"(detached @ 3333333)","kind":"worktree","worktreePath":"/wt/detached","isHead":false,"isDetached":true},)j"
        R"j({"name":"feature","kind":"worktree","worktreePath":"/wt/feature","isHead":false,"isDetached":false},)j"
        R"j({"name":"origin/feature/x","kind":"remote","worktreePath":null,"isHead":false,"isDetached":false}])j");
}

TEST(GitBranchRows, ADetachedHeadMarksTheCurrentLocalRow) {
    // The second argument says that the head is detached, but it marks only the row with `*`;
    // main, with a blank there, stays an ordinary branch.
    const auto rows = local_branch_rows({"(HEAD detached at abc1234)\0*"s, "main\0 "s}, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].is_head);
    EXPECT_TRUE(rows[0].is_detached);
    EXPECT_FALSE(rows[1].is_head);
    EXPECT_FALSE(rows[1].is_detached);
}

}  // namespace
}  // namespace tavro::git
