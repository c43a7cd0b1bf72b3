// The command history: the three shells' file formats, merging, the queries, and loading from
// real files in a temporary home (never the user's own).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/history/history.hpp"
#include "test_util.hpp"

using namespace tavro::history;
using tavro::Json;
using tavro::test::TempDir;
using tavro::test::write_file;
namespace fs = std::filesystem;

namespace {

using P = std::vector<Pushed>;

struct ParseCase {
    const char* name;
    std::string input;
    P expected;
};

void run_cases(const std::vector<ParseCase>& cases, P (*parse)(std::string_view)) {
    for (const auto& c : cases) EXPECT_EQ(parse(c.input), c.expected) << c.name;
}

}  // namespace

// The extended form is ": start:elapsed;command". Only the first number is kept, and only the
// first semicolon ends the prefix: ": 100:5;git commit -m "a;b"" gives time 100 and the whole
// rest. A prefix with a bad number is still cut off, with time 0, but without a semicolon the line
// is itself the command.
TEST(HistoryParse, Zsh) {
    // The prefix counts once per command, not per line, so the three lines of the for loop become
    // one command at time 9. A single final backslash joins; a doubled one is an escaped backslash
    // and stays. Metafied bytes are undone before bad UTF-8 is replaced, or C3 83 89 would be
    // taken as broken text instead of é.
    run_cases(
        {
            {"plain lines", "ls\n  pwd  \n\n", {{"ls", 0}, {"pwd", 0}}},
            {"extended", ": 1700000000:0;git status\n", {{"git status", 1700000000}}},
            {"semicolon in the command",
             ": 100:5;git commit -m \"a;b\"\n",
             {{"git commit -m \"a;b\"", 100}}},
            {"bad time", ": x1:0;make\n: :0;ls\n", {{"make", 0}, {"ls", 0}}},
            {"signed and padded time", ": -5:0;a\n:  +7 :0;b\n", {{"a", -5}, {"b", 7}}},
            {"no semicolon", ": not extended\n", {{": not extended", 0}}},
            {"one backslash joins", "echo a \\\nb\n", {{"echo a \nb", 0}}},
            {"two backslashes end", "echo a\\\\\nb\n", {{"echo a\\\\", 0}, {"b", 0}}},
            {"continued extended line",
             ": 9:0;for x in 1\\\ndo echo\\\ndone\n",
             {{"for x in 1\ndo echo\ndone", 9}}},
            {"empty line ends a continued one", "a\\\n\nb", {{"a", 0}, {"b", 0}}},
            {"CRLF", ": 3:0;ls\r\nls -l", {{"ls", 3}, {"ls -l", 0}}},
            {"unfinished continuation at the end", "tail\\", {{"tail", 0}}},
            // 0x83 0xA3 is 0x83 itself; "é" stored as C3 83 89 (0xA9 ^ 0x20 = 0x89).
            {"metafied bytes", "echo \xC3\x83\x89\n", {{"echo \xC3\xA9", 0}}},
            {"invalid bytes become U+FFFD", "echo \xFF\n", {{"echo \xEF\xBF\xBD", 0}}},
            {"a last 0x83 stays", "x\x83", {{"x\xEF\xBF\xBD", 0}}},
        },
        parse_zsh);
}

// A line of # and a whole number, with spaces or a sign allowed, is the time of the next line and
// no command. The next line uses it up even when blank, so in "#5", blank, "ls" the command gets
// 0. A # line whose rest is not a 64-bit number is an ordinary command.
TEST(HistoryParse, Bash) {
    run_cases(
        {
            {"without times", "ls\ncd /tmp\n\n", {{"ls", 0}, {"cd /tmp", 0}}},
            {"a time sets the next command only",
             "#1700000000\nls\npwd\n",
             {{"ls", 1700000000}, {"pwd", 0}}},
            {"a comment is a command", "# note\n#12a\n", {{"# note", 0}, {"#12a", 0}}},
            {"padded and signed time", "# -3 \nls\r\n#+4\nx", {{"ls", -3}, {"x", 4}}},
            {"a time beyond 64 bits is a command",
             "#99999999999999999999\nls\n",
             {{"#99999999999999999999", 0}, {"ls", 0}}},
            {"a blank line uses up the time", "#5\n   \nls\n", {{"ls", 0}}},
        },
        parse_bash);
}

// A record starts at "- cmd:" in the first column, and a when line belongs to the record before
// it; with none before it, it is ignored. Escapes are undone in one pass from the left: in the
// file, two backslashes and n give a backslash and n, not a line feed. An unknown escape loses its
// backslash, a final lone one stays, and an empty command yields no entry.
TEST(HistoryParse, Fish) {
    run_cases(
        {
            {"records",
             "- cmd: ls -la\n  when: 1700000000\n  paths:\n    - /tmp\n- cmd: pwd\n  when: 5\n",
             {{"ls -la", 1700000000}, {"pwd", 5}}},
            {"escaped backslash then n", "- cmd: echo a\\\\nb\n  when: 1\n", {{"echo a\\nb", 1}}},
            {"escaped line feed", "- cmd: echo a\\nb\n  when: 1\n", {{"echo a\nb", 1}}},
            {"other escapes and a final backslash", "- cmd: a\\qb\\\n", {{"aqb\\", 0}}},
            {"a record without when",
             "- cmd: one\n- cmd: two\n  when: 8\n",
             {{"one", 0}, {"two", 8}}},
            {"bad time", "- cmd: x\n  when: soon\n", {{"x", 0}}},
            {"when without a record", "  when: 4\n- cmd:  \n", {}},
            {"not at the line start", " - cmd: no\n", {}},
        },
        parse_fish);
}

TEST(HistoryParse, SignedIntegers) {
    // The range is not symmetric: the minimum has a magnitude one above the maximum, so reading
    // the digits as a positive int64_t and negating would overflow on the second line.
    EXPECT_EQ(parse_i64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_i64("+12"), 12);
    for (const char* bad : {"", "-", "+", "1 2", "0x1", "--1"})
        EXPECT_EQ(parse_i64(bad), std::nullopt) << bad;
}

TEST(HistoryMerge, CountsOccurrencesAndKeepsTheLatestTime) {
    // zsh gives the time, bash does not: one entry of two uses at time 100.
    const auto entries = merge({{"make", 100}, {"ls", 0}, {"make", 0}, {"ls", -7}, {"old", 50}});
    // Time decides the order before the count, so old (50, once) stands before ls (0, twice). A
    // negative time does not lower an entry: ls at 0 and -7 ends at 0.
    EXPECT_EQ(entries, (std::vector<HistoryEntry>{{"make", 100, 2}, {"old", 50, 1}, {"ls", 0, 2}}));
}

TEST(HistoryQueries, Suggest) {
    const std::vector<HistoryEntry> entries = {{"git status", 9, 1},
                                               {"git stash", 5, 4},
                                               {"ls -la", 0, 1},
                                               {"ls -l", 0, 1},
                                               {"pwd", 0, 1}};
    EXPECT_EQ(suggest(entries, "git st"), "git status");  // used last wins over used most
    EXPECT_EQ(suggest(entries, "ls"), "ls -l");           // equals: the later one
    EXPECT_EQ(suggest(entries, "pwd"), std::nullopt);     // an equal line is no suggestion
    EXPECT_EQ(suggest(entries, "ls -l"), "ls -la");
    EXPECT_EQ(suggest(entries, ""), std::nullopt);
    EXPECT_EQ(suggest(entries, " git"), std::nullopt);  // used as typed, not trimmed
}

TEST(HistoryQueries, RecordTrimsCountsAndMovesToTheFront) {
    std::vector<HistoryEntry> entries = {{"ls", 50, 3}, {"pwd", 10, 1}};
    // Finds the existing pwd after trimming, raises its count from 1 to 2 and its time from 10 to
    // 60; the next call makes it 3.
    record(entries, "  pwd \n", 60);
    record(entries, "pwd", 60);
    record(entries, " \t ", 70);
    // Recorded last but at time 55, so it goes behind pwd at 60 and before ls at 50: the time
    // given decides the place, not the order of the calls.
    record(entries, "make", 55);
    EXPECT_EQ(entries, (std::vector<HistoryEntry>{{"pwd", 60, 3}, {"make", 55, 1}, {"ls", 50, 3}}));
}

TEST(HistoryQueries, CommandNamesThenExecutables) {
    // Uses are summed over the first word: git gets 2 + 1 = 3, gcc and gitk 1 each, ls 9. The
    // blank command has no first word and must not yield an empty name.
    const std::vector<HistoryEntry> entries = {{"git status", 9, 2}, {"gitk --all", 8, 1},
                                               {"gcc a.c", 7, 1},    {"git log", 6, 1},
                                               {"  ", 0, 1},         {"ls", 0, 9}};
    const std::vector<std::string> exes = {"gcc", "gdb", "git", "gzip"};
    // History words by total count, then word; executables not emitted yet after them.
    EXPECT_EQ(command_names(entries, exes, "g", 50),
              (std::vector<std::string>{"git", "gcc", "gitk", "gdb", "gzip"}));
    EXPECT_EQ(command_names(entries, exes, "gi", 2), (std::vector<std::string>{"git", "gitk"}));
    EXPECT_EQ(command_names(entries, exes, "gz", 50), (std::vector<std::string>{"gzip"}));
    EXPECT_EQ(command_names(entries, exes, "", 3), (std::vector<std::string>{"ls", "git", "gcc"}));
    EXPECT_EQ(command_names(entries, exes, "G", 50), (std::vector<std::string>{}));
    // The limit is tested after each name.
    EXPECT_EQ(command_names(entries, exes, "g", 0), (std::vector<std::string>{"git"}));
}

TEST(HistoryQueries, ListMatchesWithoutCase) {
    const std::vector<HistoryEntry> entries = {
        {"git status", 9, 1}, {"echo ÉTÉ", 8, 1}, {"Git Log", 7, 1}, {"ls", 6, 1}};
    // The query is trimmed and compared without case, and may match anywhere in a command; the
    // results keep the order of the entries.
    EXPECT_EQ(list_matching(entries, "  GIT ", 200),
              (std::vector<std::string>{"git status", "Git Log"}));
    EXPECT_EQ(list_matching(entries, "été", 200), (std::vector<std::string>{"echo ÉTÉ"}));
    EXPECT_EQ(list_matching(entries, "", 2), (std::vector<std::string>{"git status", "echo ÉTÉ"}));
    EXPECT_EQ(list_matching(entries, "nothing", 200), (std::vector<std::string>{}));
}

TEST(HistoryFiles, ReadTailKeepsTheNewestWholeLines) {
    TempDir dir;
    write_file(dir / "h", "first\nsecond\nthird\n");
    EXPECT_EQ(read_tail(dir / "h", 100), "first\nsecond\nthird\n");
    EXPECT_EQ(read_tail(dir / "h", 8), "third\n");           // "d\nthird\n": the cut line goes
    EXPECT_EQ(read_tail(dir / "h", 12), "third\n");          // "second\n" lacks its first byte
    // 13 bytes hold both lines whole. To know that, the byte before the window must be seen to be
    // a line feed; dropping the first line of every cut window would lose second.
    EXPECT_EQ(read_tail(dir / "h", 13), "second\nthird\n");  // starts right at a line
    EXPECT_EQ(read_tail(dir / "missing", 100), std::nullopt);
    EXPECT_EQ(read_tail(dir.path(), 100), std::nullopt);
    // An ordinary open of a FIFO for reading blocks until a writer comes, which would hang the
    // load, so it must be turned away like the folder above.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_tail(dir / "fifo", 100), std::nullopt);  // never waits for a writer
}

TEST(HistoryFiles, LoadsEveryShellFromItsPlace) {
    TempDir home;
    write_file(home / ".zsh_history", ": 100:0;make\n: 300:0;echo \xC3\x83\x89\xFF\n");
    write_file(home / ".bash_history", "make\n#200\nls\n");
    write_file(home.dir(".local/share/fish") / "fish_history", "- cmd: pwd\n  when: 400\n");
    Sources s{home.path(), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(load_entries(s), (std::vector<HistoryEntry>{{"pwd", 400, 1},
                                                          {"echo \xC3\xA9\xEF\xBF\xBD", 300, 1},
                                                          {"ls", 200, 1},
                                                          {"make", 100, 2}}));

    // HISTFILE and XDG_DATA_HOME take the place of the home's files when they exist.
    TempDir other;
    write_file(other / "zh", "from-histfile\n");
    write_file(other.dir("data/fish") / "fish_history", "- cmd: from-xdg\n");
    // HISTFILE replaces only the zsh file. ls and make still come from .bash_history, and echo and
    // pwd disappear with the files that were replaced.
    s.histfile = (other / "zh").string();
    s.xdg_data_home = (other / "data").string();
    auto names = [](const std::vector<HistoryEntry>& es) {
        std::vector<std::string> out;
        for (const auto& e : es) out.push_back(e.command);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(load_entries(s)),
              (std::vector<std::string>{"from-histfile", "from-xdg", "ls", "make"}));
    s.histfile = (other / "missing").string();
    s.xdg_data_home = (other / "missing").string();
    EXPECT_EQ(names(load_entries(s)),
              (std::vector<std::string>{"echo \xC3\xA9\xEF\xBF\xBD", "ls", "make", "pwd"}));

    // Without a home only the fish file under XDG_DATA_HOME remains.
    s = {std::nullopt, std::nullopt, (other / "data").string(), std::nullopt};
    EXPECT_EQ(names(load_entries(s)), (std::vector<std::string>{"from-xdg"}));
}

TEST(HistoryFiles, AHugeFileIsReadFromItsNewestEndOnly) {
    TempDir home;
    const auto file = home / ".zsh_history";
    write_file(file, ": 1:0;oldest\n");
    // A sparse gigabyte between the oldest command and the newest.
    fs::resize_file(file, fs::path::string_type::size_type{1} << 30);
    {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        // The leading line feed ends the long run of zero bytes, so the newest command starts a
        // line of its own.
        out << "\n: 2:0;newest\n";
    }
    EXPECT_EQ(load_entries({home.path(), std::nullopt, std::nullopt, std::nullopt}),
              (std::vector<HistoryEntry>{{"newest", 2, 1}}));
}

TEST(HistoryFiles, InvalidUtf8DropsABashOrFishFileWhole) {
    TempDir home;
    // One bad byte on the second line costs the valid ls as well, unlike zsh, where bad bytes are
    // replaced and the commands kept.
    write_file(home / ".bash_history", "ls\nbad \xFF\n");
    write_file(home.dir(".local/share/fish") / "fish_history", "- cmd: x\xC3\n");
    EXPECT_EQ(load_entries({home.path(), std::nullopt, std::nullopt, std::nullopt}),
              std::vector<HistoryEntry>{});
}

TEST(HistoryFiles, ExecutablesOnPath) {
    TempDir root;
    const auto bin = root.dir("bin");
    const auto more = root.dir("more");
    write_file(bin / "tool", "");
    fs::permissions(bin / "tool", fs::perms::owner_exec, fs::perm_options::add);
    write_file(bin / "notes.txt", "");  // no execute bit
    write_file(bin / "Run.EXE", "");
    // Any execute bit is enough, even one that does not apply to the owner; the test is on the
    // mode, not on whether this user can run the file.
    fs::permissions(bin / "Run.EXE", fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(bin / "folder");
    fs::permissions(bin / "folder", fs::perms::all, fs::perm_options::add);
    // Links are followed to judge the target, but listed under the link's own name. So linked
    // counts, while a link to a folder and a dangling one do not.
    fs::create_symlink(bin / "tool", more / "linked");
    fs::create_symlink(bin / "folder", more / "dirlink");
    fs::create_symlink(root / "missing", more / "dangling");
    write_file(more / "tool", "");  // the same name in a second folder
    fs::permissions(more / "tool", fs::perms::owner_exec, fs::perm_options::add);
    // The list also holds an empty element, a relative one and a folder that does not exist; none
    // of them may add a name or stop the scan.
    const std::string path =
        bin.string() + "::relative:" + more.string() + ":" + (root / "none").string();
    EXPECT_EQ(scan_executables(path), (std::vector<std::string>{"Run.EXE", "linked", "tool"}));
}

TEST(HistoryCommands, ServeTheLoadedHistoryThroughTheDispatcher) {
    TempDir home;
    write_file(home / ".bash_history", "#10\ngit status\n#20\nls -la\n");
    const auto bin = home.dir("bin");
    write_file(bin / "gitk", "");
    fs::permissions(bin / "gitk", fs::perms::owner_exec, fs::perm_options::add);
    tavro::test::ScopedEnv env("HOME", home.path().string());
    env.set("HISTFILE", std::nullopt);
    env.set("XDG_DATA_HOME", (home / "data").string());
    env.set("PATH", bin.string());
    auto app = std::make_unique<tavro::App>(std::nullopt);
    using tavro::test::call_command;

    EXPECT_EQ(call_command(*app, "history_suggest", {{"line", "git"}}).value, "git status");
    EXPECT_EQ(call_command(*app, "history_record", {{"command", " make \n"}}).value, nullptr);
    // The file written anew in place, nothing of the old left: its line comes in (no time).
    write_file(home / ".bash_history", "changed\n");
    // make was recorded just now and is newest, the file's commands follow at 20 and 10, and
    // changed has no time. What was loaded stays, though the file no longer holds it.
    EXPECT_EQ(call_command(*app, "history_list", {{"query", ""}}).value,
              Json::parse(R"(["make","ls -la","git status","changed"])"));
    EXPECT_EQ(call_command(*app, "history_list", {{"query", "L"}, {"limit", 1}}).value,
              Json::parse(R"(["ls -la"])"));
    EXPECT_EQ(call_command(*app, "history_commands", {{"prefix", "g"}}).value,
              Json::parse(R"(["git","gitk"])"));
    EXPECT_EQ(call_command(*app, "history_suggest", {{"line", "x"}}).value, nullptr);
    const auto bad = call_command(*app, "history_list", {{"query", 3}});
    EXPECT_FALSE(bad.ok);
}

// The index answers every query as the plain functions over the list do, also after records
// and commands appended to the files, on a list with upper case, non-ASCII text and ties.
TEST(HistoryQueries, TheIndexAnswersAsTheList) {
    // The moduli make repeats as well as distinct commands: i = 1 and i = 297 both give "Git 1",
    // at times 10 and 30, which merge into one entry of two uses at 30. With seven possible times
    // for 400 pushes there are many ties, so the order among equals is compared too.
    std::vector<Pushed> pushed;
    const char* const words[] = {"git", "Git", "ls", "make", "échos", "ÉCHO", "docker", "cd"};
    for (int i = 0; i < 400; ++i) {
        std::string c =
            std::string(words[i % 8]) + " " + std::to_string(i % 37) + (i % 5 ? "" : " X");
        pushed.push_back({c, (i % 7) * 10});
    }
    std::vector<HistoryEntry> plain = merge(pushed);
    HistoryIndex index(plain);
    const std::vector<std::string> exes = {"gcc", "git", "make", "zip"};
    auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(index.entries(), plain);
        for (const std::string q : {"", "git", "GIT", "é", "x", "1", "nothing"}) {
            EXPECT_EQ(index.list(q, 7), list_matching(plain, q, 7)) << q;
            EXPECT_EQ(index.list(q, 1000), list_matching(plain, q, 1000)) << q;
        }
        for (const std::string p : {"", "g", "G", "é", "zz"}) {
            EXPECT_EQ(index.command_names(exes, p, 5), command_names(plain, exes, p, 5)) << p;
            EXPECT_EQ(index.command_names(exes, p, 100), command_names(plain, exes, p, 100)) << p;
        }
        for (const std::string l : {"g", "git 1", "ÉC", "make 3 X"}) {
            EXPECT_EQ(index.suggest(l), suggest(plain, l)) << l;
        }
    };
    same("loaded");
    for (const std::string c : {"ls 3", "brand new", "Git 10", " padded  ", "ls 3"}) {
        index.record(c, 1000);
        record(plain, c, 1000);
    }
    same("recorded");
    // A known command with a newer time, a new one, a known one whose negative time must not lower
    // its entry, and a new one without a time.
    const std::vector<Pushed> appended = {
        {"make 2", 2000}, {"new one", 1500}, {"cd 4", -3}, {"cd 99", 0}};
    index.add(appended);
    for (const auto& p : appended) {
        // The list is turned back into pushes that merge to the same entries, then one push is
        // added. An entry of three uses at 50 becomes times 50, 0 and 0, which merge to a count of
        // 3 at 50 again.
        std::vector<Pushed> all;
        for (const auto& e : plain) {
            for (uint32_t n = 0; n < e.count; ++n)
                all.push_back({e.command, n == 0 ? e.last_used : 0});
        }
        all.push_back(p);
        plain = merge(all);
    }
    same("appended");
}

// The shells append to their files while the application runs: what they add is taken in at the
// next history command; a file bash rewrote around the old end gives what follows the old end;
// a line still being written waits for its end; a file that appears later is read.
TEST(HistoryCommands, FollowTheFilesAsTheShellsAppend) {
    TempDir home;
    write_file(home / ".zsh_history", ": 100:0;make\n: 110:0;git status\n");
    write_file(home / ".bash_history", "#50\nls\n");
    tavro::test::ScopedEnv env("HOME", home.path().string());
    env.set("HISTFILE", std::nullopt);
    env.set("XDG_DATA_HOME", (home / "data").string());
    env.set("PATH", std::nullopt);
    auto app = std::make_unique<tavro::App>(std::nullopt);
    using tavro::test::call_command;
    const auto list = [&] { return call_command(*app, "history_list", {{"query", ""}}).value; };
    EXPECT_EQ(list(), Json::parse(R"(["git status","make","ls"])"));

    {
        std::ofstream zsh(home / ".zsh_history", std::ios::app);
        // The last line has no line feed yet, so car must not be listed, and its bytes must not be
        // skipped either.
        zsh << ": 120:0;cargo build\n: 130:0;car";
    }
    EXPECT_EQ(list(), Json::parse(R"(["cargo build","git status","make","ls"])"));
    {
        std::ofstream zsh(home / ".zsh_history", std::ios::app);
        // Completes the line to ": 130:0;cargo test"; reading only the new bytes would give go
        // test without a time.
        zsh << "go test\n";
    }
    EXPECT_EQ(list(), Json::parse(R"(["cargo test","cargo build","git status","make","ls"])"));

    // bash writes its whole list back at exit, its first line dropped: the new part follows.
    write_file(home / ".bash_history", "#50\nls\n#140\npwd\n");
    EXPECT_EQ(list(),
              Json::parse(R"(["pwd","cargo test","cargo build","git status","make","ls"])"));
    // With ls dropped, pwd now stands at the start of the file and not where it was, so a
    // remembered offset alone would cut in the wrong place; top is what follows the known part.
    write_file(home / ".bash_history", "#140\npwd\n#150\ntop\n");
    EXPECT_EQ(call_command(*app, "history_list", {{"query", ""}, {"limit", 2}}).value,
              Json::parse(R"(["top","pwd"])"));
    // A history that holds nothing of the old one (a new file of one line) is read whole.
    write_file(home / ".bash_history.new", "#170\nvim\n");
    fs::rename(home / ".bash_history.new", home / ".bash_history");
    EXPECT_EQ(call_command(*app, "history_list", {{"query", ""}, {"limit", 1}}).value,
              Json::parse(R"(["vim"])"));

    // fish's file in the home is followed while XDG_DATA_HOME holds none; one that appears there
    // later takes its place and is read from its start.
    fs::create_directories(home / ".local" / "share" / "fish");
    write_file(home / ".local" / "share" / "fish" / "fish_history",
               "- cmd: fish home\n  when: 155\n");
    EXPECT_EQ(call_command(*app, "history_suggest", {{"line", "fish"}}).value, "fish home");
    fs::create_directories(home / "data" / "fish");
    write_file(home / "data" / "fish" / "fish_history", "- cmd: fish xdg\n  when: 160\n");
    // Both fish commands match the line; the one at 160 wins over the one at 155, which shows that
    // the new file was read.
    EXPECT_EQ(call_command(*app, "history_suggest", {{"line", "fish"}}).value, "fish xdg");
}
