// The job output ring: eviction arithmetic and reads by offset.
#include <string>

#include <gtest/gtest.h>

#include "modules/command_runs/output_ring.hpp"

using tavro::command_runs::OutputRing;

namespace {

// Byte i of the stream: a pattern that tells positions apart.
char at(uint64_t i) {
    return static_cast<char>('a' + i % 23);
}

std::string stream(uint64_t from, uint64_t to) {
    std::string s;
    for (uint64_t i = from; i < to; ++i) s += at(i);
    return s;
}

}  // namespace

TEST(OutputRing, FiveMillionBytesKeepTheNewestFourMebibytes) {
    OutputRing ring;
    const uint64_t total = 5'000'000;
    for (uint64_t i = 0; i < total; i += 8192)
        ring.push_output(stream(i, std::min(total, i + 8192)));
    EXPECT_EQ(ring.total(), 5'000'000u);
    EXPECT_EQ(ring.dropped(), 805'696u);
    EXPECT_EQ(ring.held(), 4'194'304u);
    EXPECT_EQ(ring.start(), 805'696u);
    const std::string newest = stream(805'696, total);
    EXPECT_TRUE(ring.read_from(0) == newest);  // into evicted output: all that is held
    EXPECT_TRUE(ring.read_from(std::nullopt) == newest);
    EXPECT_TRUE(ring.read_from(805'696 + 10) == newest.substr(10));
    EXPECT_EQ(ring.read_from(total), "");
    EXPECT_EQ(ring.read_from(total + 1000), "");
}

// Small limits against a plain string model: wrap-around, growth, and a chunk at or over the
// limit (everything held goes, and the chunk's own front).
TEST(OutputRing, EvictionMatchesAPlainModel) {
    struct Case {
        size_t limit;
        std::vector<std::string> chunks;
    };
    const Case cases[] = {
        {8, {"abc", "0123456789"}},
        {8, {"abc", "defgh"}},
        {8, {"abcdefg", "hi", "jk", "lmnop", "q"}},
        {5, {"abcde", "fghij", "k"}},
        {100'000, {std::string(70'000, 'x'), std::string(20'000, 'y'), std::string(30'000, 'z')}},
    };
    for (const auto& c : cases) {
        OutputRing ring(c.limit);
        std::string all;
        for (const auto& chunk : c.chunks) {
            ring.push_output(chunk);
            all += chunk;
        }
        const size_t held = std::min(all.size(), c.limit);
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", first " << c.chunks[0]);
        EXPECT_EQ(ring.total(), all.size());
        EXPECT_EQ(ring.dropped(), all.size() - held);
        EXPECT_EQ(ring.held(), held);
        EXPECT_TRUE(ring.read_from(std::nullopt) == all.substr(all.size() - held));
        EXPECT_TRUE(ring.read_from(all.size() - 1) == all.substr(all.size() - 1));
    }
}
