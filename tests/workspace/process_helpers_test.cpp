#include "modules/workspace/process_helpers.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_util.hpp"

using tavro::workspace::decode_child_output;

TEST(DecodeChildOutput, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\xFF\xFE", ""},
        {std::string("h\0i\0", 4), "hi"},
        {"abc", "abc"},
        // One zero among three odd positions: not UTF-16, the zero is a NUL character.
        {std::string("ab\0cde", 6), std::string("ab\0cde", 6)},
        {std::string("\xFF\xFEh\0i", 5), "h"},  // odd length after the mark loses its last byte
        {"a\xC3(b", "a\xEF\xBF\xBD(b"},
        {std::string("\x3D\xD8", 2) + "x", "\x3D\xD8x"},  // 3 bytes: UTF-8 with replacements
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
        {std::string("\x00\xDC"
                     "a\0",
                     4),
         "\xEF\xBF\xBD"
         "a"},  // unpaired low surrogate
    };
    cases[7].out = "=\xEF\xBF\xBDx";
    for (const auto& c : cases) {
        EXPECT_EQ(decode_child_output(c.in), c.out) << testing::PrintToString(c.in);
    }
}
