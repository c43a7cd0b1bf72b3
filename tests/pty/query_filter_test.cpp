/*
 * Feeds terminal output to QueryFilter block by block and checks the two strings it appends to:
 * the output left for the view and the answers to terminal queries. Both grow across the blocks of
 * a row, so the expected values are totals for a whole session. The filter keeps state between
 * calls, such as an unfinished escape sequence, and the last test pins down how much of one it
 * holds.
 */
#include "modules/pty/query_filter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using tavro::pty::QueryFilter;

namespace {

const std::string kDa1 = "\x1b[?1;2c";
const std::string kDa2 = "\x1b[>0;276;0c";
const std::string kCpr = "\x1b[1;1R";

struct Case {
    const char* name;
    std::vector<std::string> blocks;  // consecutive reads of one session
    std::string out;
    std::string answers;
};

// 303 bytes in all, more than the 255 the filter holds back, so it must come out unchanged both
// whole and cut at byte 100.
std::string long_csi() {
    return "\x1b[" + std::string(300, '1') + "m";
}

}  // namespace

TEST(QueryFilter, Table) {
    // The cursor query ESC[6n is answered once, and only while no output has passed: before "$ "
    // it is removed and answered, after "$ " it passes. A removed query does not count as output.
    const Case cases[] = {
        {"plain text", {"hello\r\nworld"}, "hello\r\nworld", ""},
        {"primary DA", {"a\x1b[cb"}, "ab", kDa1},
        {"primary DA with 0", {"\x1b[0c"}, "", kDa1},
        {"primary DA with NUL", {std::string("\x1b[\0c", 4)}, "", kDa1},
        {"secondary DA", {"\x1b[>c"}, "", kDa2},
        {"secondary DA with 0", {"\x1b[>0c"}, "", kDa2},
        {"tertiary DA removed", {"x\x1b[=cy"}, "xy", ""},
        {"DA report passes", {"\x1b[?1;2c"}, "\x1b[?1;2c", ""},
        {"DA report without ? passes", {"\x1b[1;2c"}, "\x1b[1;2c", ""},
        {"other parameters pass", {"\x1b[!c"}, "\x1b[!c", ""},
        {"colours pass", {"\x1b[1;31mred\x1b[0m"}, "\x1b[1;31mred\x1b[0m", ""},
        {"text runs between colours and a query",
         {"a \x1b[31mred\x1b[0m b\x1b[>c c \x1b[1mbold", "\x1b[22m end"},
         "a \x1b[31mred\x1b[0m b c \x1b[1mbold\x1b[22m end",
         kDa2},
        {"split after ESC", {"abc\x1b", "[c def"}, "abc def", kDa1},
        {"split in three", {"\x1b", "[>", "0c"}, "", kDa2},
        {"first CPR answered", {"\x1b[6n"}, "", kCpr},
        {"CPR then prompt", {"\x1b[6n$ "}, "$ ", kCpr},
        {"CPR after output in the block", {"$ \x1b[6n"}, "$ \x1b[6n", ""},
        {"CPR after earlier output", {"$ ", "\x1b[6n"}, "$ \x1b[6n", ""},
        {"second CPR passes", {"\x1b[6n", "\x1b[6n"}, "\x1b[6n", kCpr},
        {"CPR after a removed query", {"\x1b[c", "\x1b[6n"}, "", kDa1 + kCpr},
        {"other DSR passes", {"\x1b[5n"}, "\x1b[5n", ""},
        {"ESC ESC", {"\x1b\x1b[c"}, "\x1b", kDa1},
        {"two-byte escapes pass", {"\x1bMx\033D"}, "\x1bMx\033D", ""},
        {"OSC passes", {"\x1b]7;file://h/tmp\x07"}, "\x1b]7;file://h/tmp\x07", ""},
        {"300-byte CSI passes", {long_csi()}, long_csi(), ""},
        {"300-byte CSI split", {long_csi().substr(0, 100), long_csi().substr(100)}, long_csi(), ""},
        {"unfinished sequence held", {"ok\x1b[12"}, "ok", ""},
    };
    for (const auto& c : cases) {
        // A new filter for each row, since a cursor query answered in one row would change the
        // next.
        QueryFilter filter;
        std::string out, answers;
        for (const auto& block : c.blocks) filter.filter(block, out, answers);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(answers, c.answers) << c.name;
    }
}

TEST(QueryFilter, HoldsAtMost255Bytes) {
    QueryFilter filter;
    std::string out, answers;
    // 2 + 253 = 255 bytes without a final byte: all are held, none passed on.
    filter.filter("\x1b[" + std::string(253, '1'), out, answers);
    EXPECT_EQ(out, "");
    EXPECT_EQ(filter.held(), 255u);
    filter.filter("1", out, answers);  // the 256th byte releases the sequence
    EXPECT_EQ(out, "\x1b[" + std::string(254, '1'));
    EXPECT_EQ(filter.held(), 0u);
}
