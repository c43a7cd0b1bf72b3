#include "base/logging.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_util.hpp"

// Text from outside (a file name with a newline, a child's escape sequence) never starts a
// record of its own.
TEST(Logging, OneRecordIsOneLine) {
    const tavro::test::TempDir tmp;
    const auto file = tmp / "test.log";
    tavro::log::init_outputs(file);
    tavro::log::get("test")->info("renamed {}",
                                  "a\n[2026-01-01 00:00:00.000] [error] [x] forged\r\x1b[2J\tb");
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("renamed a\\n[2026-01-01 00:00:00.000] [error] [x] forged\\r\\x1b[2J\tb"),
              std::string::npos)
        << text;
}
