// The table of running sessions by id that the terminal and language-server states share.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/session_table.hpp"

namespace tavro {
namespace {

// Exercises SessionTable with a session that is just a tag, so results can be compared as plain
// numbers. Ids come from take_id, and a session stays findable under its id until remove,
// remove_if, take_all or close hands it back to the caller. The last test has four threads share
// one table.
struct Session {
    int tag;
};

std::vector<int> tags(const std::vector<std::shared_ptr<Session>>& all) {
    std::vector<int> out;
    for (const auto& s : all) out.push_back(s->tag);
    return out;
}

TEST(SessionTable, FindRemoveAndTakeAll) {
    SessionTable<Session> table;
    EXPECT_EQ(table.take_id(), 1u);
    EXPECT_EQ(table.take_id(), 2u);

    auto a = std::make_shared<Session>(Session{10});
    auto b = std::make_shared<Session>(Session{20});
    ASSERT_TRUE(table.insert(2, b));
    ASSERT_TRUE(table.insert(1, a));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find(1), a);
    EXPECT_EQ(table.find(3), nullptr);

    // Only the very session registered under the id is taken out by remove_if.
    const Session other{10};
    // This session has the same tag as the registered one but another address, so the match is by
    // pointer and not by content.
    EXPECT_EQ(table.remove_if(1, &other), nullptr);
    EXPECT_EQ(table.remove_if(1, a.get()), a);
    EXPECT_EQ(table.remove(1), nullptr);
    EXPECT_EQ(table.remove(2), b);
    EXPECT_EQ(table.size(), 0u);

    // take_all hands out every session by id and leaves the table open.
    ASSERT_TRUE(table.insert(5, b));
    ASSERT_TRUE(table.insert(4, a));
    // Tag 20 went in first, under id 5, and tag 10 second, under id 4; {10, 20} therefore shows
    // the order of ids, not of insertion.
    EXPECT_EQ(tags(table.take_all()), (std::vector<int>{10, 20}));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(table.insert(6, a));
}

TEST(SessionTable, ClosedRefusesNewSessions) {
    SessionTable<Session> table;
    auto a = std::make_shared<Session>(Session{1});
    ASSERT_TRUE(table.insert(1, a));
    EXPECT_EQ(tags(table.close()), std::vector<int>{1});
    EXPECT_FALSE(table.insert(2, a));
    EXPECT_EQ(table.find(2), nullptr);
    // Closing twice is allowed: the first call already handed the session out, so the second has
    // none left.
    EXPECT_TRUE(table.close().empty());
}

TEST(SessionTable, ThreadsAddAndRemoveTheirOwnSessions) {
    SessionTable<Session> table;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&table] {
            for (int i = 0; i < 500; ++i) {
                const uint32_t id = table.take_id();
                auto s = std::make_shared<Session>(Session{i});
                EXPECT_TRUE(table.insert(id, s));
                EXPECT_EQ(table.find(id), s);
                EXPECT_EQ(table.remove_if(id, s.get()), s);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(table.size(), 0u);
    // Four threads took 500 ids each, so 2000 are used up. A lower number here would mean that two
    // threads were given the same id.
    EXPECT_EQ(table.take_id(), 2001u);
}

}  // namespace
}  // namespace tavro
