// Tokens from the kernel's random source, and the comparison that takes no early exit.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.hpp"

namespace tavro {
namespace {

// Checks random_token by its shape and by looking for repeats, and same_secret by a table of
// pairs. A token is two lowercase hex digits for each byte asked, so 8 bytes give 16 characters
// and 0 bytes an empty token.
TEST(RandomToken, HexOfTheAskedLengthAndNeverTheSame) {
    for (const size_t bytes : {size_t{0}, size_t{1}, size_t{8}, size_t{32}}) {
        auto token = random_token(bytes);
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(token->size(), bytes * 2);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    }
    std::set<std::string> seen;
    // The set drops duplicates, so a size of 100 means that no two draws were equal.
    for (int i = 0; i < 100; ++i) seen.insert(*random_token(16));
    EXPECT_EQ(seen.size(), 100u);
}

TEST(SameSecret, EqualOnlyWhenEveryByteIs) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    // The explicit length 3 keeps the byte after the NUL; without it both views would end at "a"
    // and compare equal.
    const std::vector<Case> cases = {
        {"", "", true},        {"abc", "abc", true},
        {"abc", "abd", false}, {"abc", "xbc", false},
        {"abc", "ab", false},  {"ab", "abc", false},
        {"", "a", false},      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_secret(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace tavro
