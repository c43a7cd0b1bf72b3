/*
 * Tests the Base64 encoder and decoder against known pairs, round trips over all byte values, and
 * malformed text that the strict decoder must refuse with an error.
 */
#include "base/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace b64 = tavro::base64;

// Lengths 0 to 6 cover each remainder modulo 3: one byte left over gives "==", two give "=", none
// gives no padding.
TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(b64::encode(plain), encoded);
        auto decoded = b64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, plain);
    }
}

TEST(Base64, EveryByteRoundTripsWithTheStandardAlphabet) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // These lengths leave remainders 2, 0 and 1 modulo 3, so each padding form occurs.
    for (size_t len : {size_t{254}, size_t{255}, size_t{256}}) {
        const std::string bytes = all.substr(0, len);
        const std::string text = b64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(*b64::decode(text), bytes);
    }
    // The bits split into 62, 63, 62, 63, the two symbols in which the URL-safe alphabet differs.
    EXPECT_EQ(b64::encode("\xfb\xff\xbf"), "+/+/");
}

// In "Zh==" the "h" is 33, binary 100001, whose low four bits belong to no byte and must be zero,
// as in "Zg==".
TEST(Base64, RejectsNonCanonicalInput) {
    const char* bad[] = {
        "Zg",      // padding missing
        "Zg=",     // padding incomplete
        "Zm9vYg",  // padding missing after whole quanta
        "Zh==",    // stray bits in the last symbol
        "Zm9=",    // stray bits with one '='
        "Z===",    // too much padding
        "====",
        "Zg==Zm9v",  // padding before the end
        "Zm=v",
        "Zm9v\n",  // white space
        " Zm9v",    "Zm9v Zm9v",
        "-_-_",  // URL-safe alphabet
        "Zm9\xff",  "data:image/png;base64,iVBORw0KGgo=",
    };
    for (const char* text : bad) {
        auto r = b64::decode(text);
        EXPECT_FALSE(r) << text;
        if (!r) {
            EXPECT_TRUE(r.error().starts_with("invalid Base64: ")) << r.error();
        }
    }
}
