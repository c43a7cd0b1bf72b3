// Decimal numbers read by one parser, each caller choosing its type and whether '+' may lead.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace tavro {
namespace {

using text::Plus;

// One table drives text::parse_unsigned through its four widths and compares each result with the
// wanted number, or with nullopt where the text must be refused. The bits column picks the
// template instance, and the results widen into one optional<uint64_t>, so a single comparison
// serves the whole table. Each width is tried at its largest value and one past it, as 255 and 256
// for 8 bits.
TEST(ParseUnsigned, DigitsSignAndRange) {
    struct Case {
        int bits;
        std::string_view in;
        Plus plus;
        // Refusal is all or nothing: "1a" gives nullopt, not the 1 read before the letter.
        std::optional<uint64_t> want;
    };
    // Range is judged by value and not by length: "0000065535" has ten digits and still fits 16
    // bits.
    const std::vector<Case> cases = {
        {32, "0", Plus::Refuse, 0},
        {32, "42", Plus::Refuse, 42},
        {32, "007", Plus::Refuse, 7},
        {32, "+42", Plus::Allow, 42},
        {32, "+42", Plus::Refuse, std::nullopt},
        {32, "", Plus::Refuse, std::nullopt},
        {32, "+", Plus::Allow, std::nullopt},
        {32, "++1", Plus::Allow, std::nullopt},
        {32, "-1", Plus::Allow, std::nullopt},
        {32, " 1", Plus::Refuse, std::nullopt},
        {32, "1 ", Plus::Refuse, std::nullopt},
        {32, "1a", Plus::Refuse, std::nullopt},
        {32, "\xd9\xa1", Plus::Refuse, std::nullopt},  // a digit, but not an ASCII one
        {8, "255", Plus::Refuse, 255},
        {8, "256", Plus::Refuse, std::nullopt},
        {16, "65535", Plus::Refuse, 65535},
        {16, "65536", Plus::Refuse, std::nullopt},
        {16, "0000065535", Plus::Refuse, 65535},
        {32, "4294967295", Plus::Refuse, UINT32_MAX},
        {32, "4294967296", Plus::Refuse, std::nullopt},
        {64, "18446744073709551615", Plus::Allow, UINT64_MAX},
        {64, "18446744073709551616", Plus::Allow, std::nullopt},
        {64, "99999999999999999999", Plus::Refuse, std::nullopt},  // wraps to a smaller value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " as u" + std::to_string(c.bits));
        std::optional<uint64_t> got;
        switch (c.bits) {
            case 8:
                got = text::parse_unsigned<uint8_t>(c.in, c.plus);
                break;
            case 16:
                got = text::parse_unsigned<uint16_t>(c.in, c.plus);
                break;
            case 32:
                got = text::parse_unsigned<uint32_t>(c.in, c.plus);
                break;
            // Stands for 64 bits, so a row with a mistyped width would silently run as uint64_t.
            default:
                got = text::parse_unsigned<uint64_t>(c.in, c.plus);
                break;
        }
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
}  // namespace tavro
