// Floods of plain text are shortened before the page gets them; the page's emulator (xterm.js,
// run headless by tests/pty/xterm_replay.mjs) must end with the same screen, scrollback, cursor
// and colours after the shortened stream as after the whole one.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "modules/pty/pipeline.hpp"
#include "test_util.hpp"

using tavro::Json;
using tavro::pty::OutputQueue;

namespace {

struct Resize {
    // One offset from the start could not serve both streams, since the whole and the shortened
    // one differ in length.
    size_t from_end;  // bytes before the end of the stream
    uint16_t cols, rows;
};

// The table fills these fields with designated initialisers, which must follow the declaration
// order, so moving a field here breaks its entries.
struct ElideCase {
    std::string name;
    uint16_t cols = 40, rows = 10;
    uint32_t scrollback = 30;
    std::string stream;
    std::optional<Resize> resize;
    // Whether most of the stream must have been left out, or nothing; nothing said: either.
    std::optional<bool> shortened = true;
    // The native side's rows when they differ from the emulator's (its fit runs ahead).
    std::optional<uint16_t> native_rows;
    // The page keeps up with this many bytes first (its scrollback fills), then falls behind;
    // behind, it takes what is pending now and then, or never.
    size_t sent_first = 0;
    // When false, only the sent_first part is taken early and the rest stays pending until the
    // end, so lines can be left out across its full length.
    bool takes = true;
    size_t max_piece = 6000;
};

// What the page receives of `stream` while it is behind: the stream goes in in pieces of random
// sizes, and now and then the flusher takes what is pending.
std::string page_stream(const ElideCase& c, std::mt19937& rng, uint64_t& elided) {
    OutputQueue q;
    // Must come before the first append, because the queue leaves nothing out until it knows the
    // view. With native_rows set, the queue hears 24 rows while the emulator shows 150, and the
    // end result must still match.
    q.set_view(c.scrollback, c.native_rows.value_or(c.rows));
    std::string sent;
    uint64_t dropped = 0;
    for (size_t at = 0; at < c.stream.size();) {
        // At least one byte and never past the end, so the loop always advances. With max_piece
        // 6000 a piece is 1 to 6000 bytes and may cut an escape sequence or a UTF-8 character in
        // two.
        const size_t n = std::min<size_t>(c.stream.size() - at, 1 + rng() % c.max_piece);
        q.append(std::string_view(c.stream).substr(at, n), dropped);
        at += n;
        // The offset already counts this piece, so with sent_first 20000 each piece ending below
        // 20000 is passed on at once. Later about one piece in 64 leads to a take; with takes
        // false, && skips the draw from rng as well.
        if (at < c.sent_first || (c.takes && rng() % 64 == 0)) sent += q.take();
    }
    sent += q.take();
    elided = q.elided_total;
    // Dropped bytes are counted apart from elided_total. They must stay at zero, or the caller's
    // sum of sent and left-out bytes would not cover the stream.
    EXPECT_EQ(dropped, 0u);
    return sent;
}

std::string lines(int n, const std::function<std::string(int)>& line) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line(i);
    return out;
}

std::string numbered(int i) {
    return fmt::format("line {} of the flood\r\n", i);
}

std::vector<ElideCase> table() {
    std::vector<ElideCase> cases;
    // With the defaults the emulator holds at most 30 + 10 = 40 rows, so nearly all of the 4000
    // lines scroll out of reach and more than half of the bytes must be left out.
    cases.push_back({.name = "plain lines", .stream = lines(4000, numbered)});
    cases.push_back({.name = "plain lines after a full scrollback",
                     .stream = lines(6000, numbered),
                     .sent_first = 20000,
                     .takes = false,
                     .max_piece = 300});
    cases.push_back({.name = "lines that wrap",
                     .cols = 17,
                     .stream = lines(3000, [](int i) {
                         // One line feed can stand for several rows: i = 49 gives 54 letters and 2
                         // digits, 56 columns, which is 4 rows at a width of 17.
                         return fmt::format("{}{}\r\n", std::string(5 + i % 50, 'a' + i % 26), i);
                     })});
    cases.push_back({.name = "wide characters at the right edge",
                     .cols = 11,
                     .stream = lines(3000, [](int i) {
                         // With i = 6, six dots and two wide characters fill 10 of the 11 columns;
                         // the third needs two and wraps, leaving the last column blank.
                         return fmt::format("{}界界界{}😀é\r\n", std::string(i % 9, '.'), i);
                     })});
    cases.push_back({.name = "tabs", .stream = lines(3000, [](int i) {
                                         return fmt::format("a\tbb\t{}\tc{}\r\n", i,
                                                            std::string(i % 7, 'x'));
                                     })});
    cases.push_back({.name = "carriage returns overwrite a line and erase the rest",
                     .stream = lines(3000, [](int i) {
                         // The lone carriage return goes back to column 0 without ending the line.
                         // For i = 12, "done 12" covers 7 of the 28 columns written and the erase
                         // clears the other 21.
                         return fmt::format("progress {:>3}% of a long task\rdone {}\x1b[K\r\n",
                                            i % 100, i);
                     })});
    cases.push_back({.name = "colours that last across the cut",
                     .stream = lines(3000,
                                     [](int i) {
                                         std::string s = fmt::format("row {}", i);
                                         if (i % 97 == 0) s = "\x1b[1;4;38;5;200m" + s;
                                         if (i % 13 == 0) s += "\x1b[48;2;1;2;3m";
                                         if (i % 211 == 0) s += "\x1b[0m";
                                         // Goes in front of the sequence added for multiples of
                                         // 97, so at i = 679, divisible by both 7 and 97, palette
                                         // colour 200 comes later and wins.
                                         if (i % 7 == 0)
                                             s = "\x1b[3" + std::to_string(i % 8) + "m" + s;
                                         return s + "\r\n";
                                     }) +
                               "\x1b[44;3mtail still blue"});
    cases.push_back({.name = "colours set among the left-out lines last to the end",
                     .stream = lines(3000,
                                     [](int i) {
                                         std::string s = fmt::format("row {}", i);
                                         if (i < 1000 && i % 50 == 0) s += "\x1b[0m";
                                         if (i == 1500) s += "\x1b[1;4;38;5;200m";
                                         if (i == 1501) s += "\x1b[48;2;1;2;3m";
                                         // 22 ends bold alone. The last full reset was at i = 950,
                                         // so the tail must show underline, palette colour 200 and
                                         // the background from row 1501, though the emulator's
                                         // last 40 rows hold none of the lines that set them.
                                         if (i == 1700) s += "\x1b[22m";
                                         return s + "\r\n";
                                     }) +
                               "tail",
                     .takes = false});
    // While the red background is set, rows scrolled in at the bottom are filled with it, so the
    // colour has to be in force before the kept lines arrive.
    cases.push_back({.name = "a background colour that new rows are erased with",
                     .stream = "\x1b[41m" + lines(3000, numbered) + "\x1b[49m\r\n"});
    cases.push_back({.name = "colours reset on every line (the bench's corpus)",
                     .stream = lines(3000, [](int i) {
                         return fmt::format(
                             "{:>8} \x1b[3{}mthe quick\x1b[0m \x1b[1m{}\x1b[22m fox\r\n", i, i % 8,
                             i % 97);
                     })});
    // Without a carriage return the next line starts where the last one ended: "raw 0" leaves the
    // cursor at column 5. Where a line lands depends on those before it, so nothing may be left
    // out.
    cases.push_back({.name = "bare line feeds are kept whole",
                     .stream = lines(3000, [](int i) { return fmt::format("raw {}\n", i); }),
                     .shortened = false});
    cases.push_back({.name = "prompt marks between floods all arrive",
                     .stream = lines(6,
                                     [](int k) {
                                         // Each round writes four marks, two ended by ST and two
                                         // by BEL. With the closing one that makes 6 * 4 + 1 = 25,
                                         // which must survive although most lines around them go.
                                         return "\x1b]133;D;0\x1b\\\x1b]133;A\x1b\\$ \x1b]133;B\x07"
                                                "\x1b]133;C;cat\x07\r\n" +
                                                lines(1500 + k * 100, numbered);
                                     }) +
                               "\x1b]133;D;0\x07"});
    cases.push_back({.name = "a flood in the alternate screen",
                     .stream = lines(200, numbered) + "\x1b[?1049h" + lines(3000, numbered) +
                               "\x1b[?1049l" + lines(100, numbered)});
    // With margins at rows 3 and 8 only that region scrolls, and lines leaving it do not enter the
    // scrollback. The last cursor move asks for row 20 and is clamped to row 10, the bottom one.
    cases.push_back({.name = "scroll margins keep everything",
                     .stream = "\x1b[3;8r" + lines(3000, numbered) + "\x1b[r\x1b[20H",
                     .shortened = false});
    cases.push_back(
        {.name = "scroll margins reset, then a flood",
         .stream = "\x1b[3;8r" + lines(300, numbered) + "\x1b[r" + lines(3000, numbered)});
    cases.push_back({.name = "cursor moves across rows end a run",
                     .stream = lines(3000,
                                     [](int i) {
                                         return i % 2000 == 0
                                                    ? fmt::format("\x1b[2A{}\x1b[B\r\n", i)
                                                    : numbered(i);
                                     }),
                     .shortened = std::nullopt});
    cases.push_back({.name = "8-bit controls and broken characters",
                     .stream = lines(3000,
                                     [](int i) {
                                         // The first match wins, so i = 0 takes this branch and
                                         // not the two below. C2 9B is U+009B, the one-character
                                         // form of ESC [, and C2 9D is that of ESC ]. The literals
                                         // are split because a hex escape would otherwise swallow
                                         // the digits after it.
                                         if (i % 1500 == 0)
                                             return std::string(
                                                 "\xc2\x9b"
                                                 "31mred\xc2\x9b"
                                                 "0m\r\n");
                                         if (i % 1100 == 0)
                                             return std::string("bad \xff\xe4 bytes\r\n");
                                         if (i % 1777 == 0)
                                             return std::string(
                                                 "\xc2\x9d"
                                                 "133;A\x07\r\n");
                                         return numbered(i);
                                     }),
                     .shortened = std::nullopt});
    // Narrowing rewraps the lines, and 60 rows show far more of them than 10 did. For i = 1034, 44
    // dashes and 4 digits make 48 columns: 2 rows at width 30 but 3 at width 23.
    cases.push_back(
        {.name = "the window grows and narrows while the kept lines arrive",
         .cols = 30,
         .stream = lines(
             4000, [](int i) { return fmt::format("{}{}\r\n", std::string(i % 45, '-'), i); }),
         .resize = Resize{.from_end = 12000, .cols = 23, .rows = 60}});
    // A full scrollback when the flood starts: the kept lines must push all of it out.
    cases.push_back({.name = "the emulator shows more rows than the terminal was told",
                     .rows = 150,
                     .scrollback = 100,
                     .stream = lines(5000, numbered),
                     .native_rows = 24,
                     .sent_first = 30000,
                     .takes = false,
                     .max_piece = 200});
    return cases;
}

// Streams of random pieces: floods of lines with what may appear in them, and between them
// everything that must pass.
std::string random_stream(std::mt19937& rng) {
    auto pick = [&](const std::vector<std::string>& xs) { return xs[rng() % xs.size()]; };
    // None of these holds a line feed or addresses another row, so a flood stays a run of lines,
    // though text can still wrap onto the next row.
    const std::vector<std::string> in_line = {"word ",
                                              "界",
                                              "é",
                                              "😀",
                                              "\t",
                                              "\x1b[K",
                                              "\x1b[0m",
                                              "\x1b[31m",
                                              "\x1b[1;4m",
                                              "\x1b[m",
                                              "\x1b[38;5;123m",
                                              "\x1b[48;2;9;8;7m",
                                              "\x1b[22m",
                                              "\r",
                                              "\x1b[5G",
                                              "\x1b[2C",
                                              "\x1b[D",
                                              "\x1b[3X",
                                              "\x1b[2P",
                                              "\x1b[4@",
                                              "\x1b[0;7m",
                                              "\x1b[4:3m"};
    // Many of these reach beyond one row or change a lasting mode, such as wrap, insert, character
    // set or margins, so the next flood runs under new conditions. One entry has a line feed
    // inside a control sequence, which the terminal carries out before the sequence is complete.
    const std::vector<std::string> between = {"\x1b]133;A\x07",
                                              "\x1b]133;C;ls\x1b\\",
                                              "\x1b]0;title\x07",
                                              "\x1bP1$r\x1b\\",
                                              "\x1b"
                                              "7",
                                              "\x1b"
                                              "8",
                                              "\x1b[H",
                                              "\x1b[5;1H",
                                              "\x1b[2J",
                                              "\x1b[3A",
                                              "\x1b[?1049h",
                                              "\x1b[?1049l",
                                              "\x1b[2;9r",
                                              "\x1b[r",
                                              "\x07",
                                              "\x08",
                                              "\x0e",
                                              "\x0f",
                                              "\x1b(0",
                                              "\x1b(B",
                                              "\x1b[2b",
                                              "\x1b[1\n2m",
                                              "\xc2\x9b"
                                              "2J",
                                              "\xff",
                                              "\x1b[!p",
                                              "\x1b[?7l",
                                              "\x1b[?7h",
                                              "\x1b[4h",
                                              "\x1b[4l",
                                              "\x1b[20h",
                                              "\x1b[20l",
                                              "\n",
                                              "\x1b[S",
                                              "\x1b[2T",
                                              "\x1b[L",
                                              "\x1b]8;;https://x\x07link\x1b]8;;\x07",
                                              "\x1b"
                                              "c",
                                              "\x1b[6n"};
    std::string out;
    const int floods = 2 + static_cast<int>(rng() % 4);
    for (int f = 0; f < floods; ++f) {
        const int n = 300 + static_cast<int>(rng() % 1400);
        for (int i = 0; i < n; ++i) {
            // None to four pieces, so empty lines occur too. Plain pieces alone can reach 4 * 12 =
            // 48 columns, which is 7 rows in an emulator 7 columns wide.
            const int pieces = static_cast<int>(rng() % 5);
            for (int p = 0; p < pieces; ++p) {
                if (rng() % 3 == 0) {
                    out += pick(in_line);
                } else {
                    out += std::string(1 + rng() % 12, static_cast<char>('a' + rng() % 26));
                }
            }
            // About one line in fifty lacks the carriage return, so the next begins at the column
            // where it stopped.
            out += rng() % 50 == 0 ? "\n" : "\r\n";
        }
        // Up to three, also after the last flood, so a stream can end in a mode change or on a
        // cleared screen.
        const int breaks = static_cast<int>(rng() % 4);
        for (int b = 0; b < breaks; ++b) out += pick(between);
    }
    return out;
}

struct Replayed {
    std::string name;
    bool equal = false;
    std::string diff;
    Json marks;
};

// Runs every case's pair through the page's emulator.
std::vector<Replayed> replay(const std::vector<ElideCase>& cases,
                             const std::vector<std::string>& shortened) {
    const auto root = std::filesystem::path(TAVRO_FIXTURES).parent_path().parent_path();
    tavro::test::TempDir dir;
    Json input = Json::array();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // JSON text cannot carry stream bytes such as \xff, hence the base64. cases[i] and
        // shortened[i] form a pair, so both vectors need the same order and length.
        Json j = {{"name", c.name},
                  {"cols", c.cols},
                  {"rows", c.rows},
                  {"scrollback", c.scrollback},
                  {"full", tavro::base64::encode(c.stream)},
                  {"short", tavro::base64::encode(shortened[i])}};
        if (c.resize) {
            j["resize"] = {{"fromEnd", c.resize->from_end},
                           {"cols", c.resize->cols},
                           {"rows", c.resize->rows}};
        }
        input.push_back(j);
    }
    tavro::test::write_file(dir / "cases.json", input.dump());
    const std::string command =
        fmt::format("node '{}' '{}' > '{}'", (root / "tests/pty/xterm_replay.mjs").string(),
                    (dir / "cases.json").string(), (dir / "out.json").string());
    // EXPECT is used because googletest's ASSERT macros need a function that returns void. If node
    // is missing or the script fails, control still goes on to the parse below.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Replayed> out;
    // With exceptions off, empty or broken output becomes a discarded value, which is no array;
    // the empty result then stops the caller at its size check.
    const Json results = Json::parse(tavro::test::read_file(dir / "out.json"), nullptr, false);
    if (!results.is_array()) {
        ADD_FAILURE() << "the replay gave no results";
        return out;
    }
    for (const auto& r : results) {
        // A missing equal reads as false, so an incomplete entry cannot count as a match.
        out.push_back({r.value("name", ""), r.value("equal", false),
                       r["diff"].is_string() ? r["diff"].get<std::string>() : "", r["marks"]});
    }
    return out;
}

}  // namespace

TEST(OutputElider, TheEmulatorEndsTheSameAfterTheShortenedStream) {
    std::mt19937 rng(50);
    const auto cases = table();
    std::vector<std::string> shortened;
    for (const auto& c : cases) {
        uint64_t elided = 0;
        shortened.push_back(page_stream(c, rng, elided));
        EXPECT_EQ(shortened.back().size() + elided, c.stream.size()) << c.name;
        // The optional is compared with true, not tested for a value: when unset it equals neither
        // true nor false, and both checks are skipped.
        if (c.shortened == true) EXPECT_GT(elided, c.stream.size() / 2) << c.name;
        if (c.shortened == false) EXPECT_EQ(elided, 0u) << c.name;
    }
    const auto results = replay(cases, shortened);
    // Without this check an empty result would pass, since the loop below would have nothing to
    // look at.
    ASSERT_EQ(results.size(), cases.size());
    for (const auto& r : results) {
        EXPECT_TRUE(r.equal) << r.name << ": " << r.diff;
        EXPECT_EQ(r.marks[0], r.marks[1]) << r.name << ": every prompt mark reaches the page";
    }
}

TEST(OutputElider, RandomStreamsEndTheSame) {
    std::mt19937 rng(4950);
    std::vector<ElideCase> cases;
    std::vector<std::string> shortened;
    uint64_t total = 0;
    for (int k = 0; k < 60; ++k) {
        ElideCase c;
        c.name = fmt::format("random stream {}", k);
        // The draws give 7 to 46 columns, 2 to 31 rows and 0 to 119 lines of scrollback, so a
        // terminal without any scrollback can come up.
        c.cols = static_cast<uint16_t>(7 + rng() % 40);
        c.rows = static_cast<uint16_t>(2 + rng() % 30);
        c.scrollback = static_cast<uint32_t>(rng() % 120);
        c.stream = random_stream(rng);
        uint64_t elided = 0;
        shortened.push_back(page_stream(c, rng, elided));
        // Only the sum is checked: a single stream may pass whole, and the shortened field is not
        // looked at in this test.
        total += elided;
        // Moves c last, because page_stream above still reads its stream and the move can leave
        // that empty.
        cases.push_back(std::move(c));
    }
    // Floods long enough to be shortened come up often enough to test it.
    EXPECT_GT(total, 0u);
    const auto results = replay(cases, shortened);
    ASSERT_EQ(results.size(), cases.size());
    for (const auto& r : results) {
        EXPECT_TRUE(r.equal) << r.name << ": " << r.diff;
        EXPECT_EQ(r.marks[0], r.marks[1]) << r.name;
    }
}

TEST(OutputElider, NothingIsLeftOutBeforeThePageSaysWhatItKeeps) {
    OutputQueue q;
    uint64_t dropped = 0;
    // About 489,000 bytes go in with one append and no set_view before it. The queue cannot tell
    // which lines would scroll out of reach, so it must hand them all back unchanged.
    const std::string flood = lines(20000, numbered);
    q.append(flood, dropped);
    EXPECT_EQ(q.take(), flood);
    EXPECT_EQ(q.elided_total, 0u);
}

TEST(OutputElider, PendingStaysWithinTheLinesThePageKeeps) {
    OutputQueue q;
    q.set_view(2000, 50);
    uint64_t dropped = 0;
    // Nothing is taken during the loop, so the queue has to cut its pending lines back as they
    // arrive.
    for (int i = 0; i < 200000; ++i) q.append(numbered(i), dropped);
    const std::string kept = q.take();
    // Twice the lines kept at most, and the newest line last.
    const size_t kept_lines = q.elider.lines_kept() + 1;
    // The bound comes from the elider's own count rather than from 2000 + 50, so it follows along
    // if the number of lines it keeps changes.
    EXPECT_LE(static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n')), 2 * kept_lines);
    EXPECT_TRUE(kept.ends_with(numbered(199999)));
    EXPECT_EQ(dropped, 0u);
}
