// The log's bounds: a record keeps at most the line limit of its message, and the file is
// rotated, so that no value and no number of calls can grow the log without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "log_capture.hpp"
#include "test_util.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

TEST(Logging, CutsALongMessageAtTheLineLimitAndSaysHowMuchWasLeftOut) {
    test::LogCapture capture("tavro_test::logging");
    auto logger = log::get("tavro_test::logging");
    const std::string line_feeds(log::kLineLimit, '\n');  // escaped, each grows to two bytes
    // A three-byte character across the limit is left out whole.
    const std::string across = std::string(log::kLineLimit - 1, 'a') + "\xe2\x82\xac" + "tail";
    const struct {
        std::string message;
        std::string kept_start;
        size_t cut;
    } rows[] = {
        {std::string(10u << 20, 'x'), std::string(log::kLineLimit, 'x'),
         (10u << 20) - log::kLineLimit},
        {across, std::string(log::kLineLimit - 1, 'a'), 3 + 4},
        {std::string(log::kLineLimit, 'y'), std::string(log::kLineLimit, 'y'), 0},
        {line_feeds + "z", "\\n\\n\\n", 1},
    };
    for (const auto& row : rows) logger->info("{}", row.message);
    const std::string text = capture.text();
    size_t pos = 0;
    for (const auto& row : rows) {
        const size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ASSERT_TRUE(line.starts_with("info|" + row.kept_start)) << line.substr(0, 80);
        EXPECT_TRUE(text::is_valid_utf8(line));
        const std::string note = "... [" + std::to_string(row.cut) + " more bytes cut]";
        if (row.cut == 0) {
            EXPECT_EQ(line.size(), 5 + log::kLineLimit);
        } else {
            EXPECT_TRUE(line.ends_with(note)) << line.substr(line.size() - 60);
            EXPECT_LE(line.size(), 5 + 2 * log::kLineLimit + note.size());
        }
    }
}

TEST(Logging, RotatesTheFileAndKeepsOnlyTheOlderFilesItCounts) {
    test::TempDir dir;
    auto sink = log::file_sink(dir / "tavro.log");
    spdlog::logger logger("tavro_test::rotation", sink);
    const std::string record(4096, 'r');
    // Four times what the files together may hold.
    const size_t records = 4 * (log::kOlderFiles + 1) * log::kFileLimit / record.size();
    for (size_t i = 0; i < records; ++i) logger.info("{}", record);
    logger.flush();
    uintmax_t total = 0;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_LE(e.file_size(), log::kFileLimit) << e.path();
        total += e.file_size();
    }
    EXPECT_EQ(files, log::kOlderFiles + 1);
    EXPECT_TRUE(fs::exists(dir / "tavro.1.log"));
    EXPECT_LE(total, (log::kOlderFiles + 1) * log::kFileLimit);
}

}  // namespace
}  // namespace tavro
