// UTF-8 checks: the fast paths agree with the full rule.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using tavro::text::is_valid_utf8;
using tavro::text::utf8_lossy;

TEST(Utf8, Table) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9D\x84\x9E", true},
        {"\xEF\xBF\xBD", true},
        {"\xED\x9F\xBF", true},       // U+D7FF
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xC3", false},              // cut short
        {"\xE2\x82", false},
        {"\x80", false},  // a lone continuation byte
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        // At every offset around the 64-byte blocks, with ASCII on both sides.
        for (size_t pad : {0, 1, 31, 62, 63, 64, 65, 127, 200}) {
            const std::string s = std::string(pad, 'a') + c.bytes + std::string(70, 'b');
            EXPECT_EQ(is_valid_utf8(s), c.valid) << pad << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Utf8, AgreesWithTheLossyDecoderOnRandomText) {
    // A valid text decodes to itself; an invalid one never does.
    std::mt19937 rng(3);
    const std::string pieces[] = {
        "a",    "xyz",  "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",   "\xED\xA0\x80",
        "\x80", "\xC3", "\xE0\x80", "\xFF",         std::string(64, 'q'), std::string(100, 'r')};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(is_valid_utf8(s), utf8_lossy(s) == s) << testing::PrintToString(s);
    }
}
