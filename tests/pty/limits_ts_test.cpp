// The page paces terminal output with the same credit window as the native side: its constant is
// rendered from kCreditWindow into a checked-in file. `make commands-ts` writes it
// (TAVRO_WRITE_COMMANDS_TS=1 runs this test as the writer).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/pty/pipeline.hpp"
#include "test_util.hpp"

namespace {

constexpr const char* kLimitsTsPath = "frontend/src/terminal/pty-limits.gen.ts";

std::string render_limits_ts() {
    return fmt::format(
        "// Generated from the native terminal output path (modules/pty/pipeline.hpp) by `make\n"
        "// commands-ts`: do not edit. The test PtyLimitsTs.PageConstantsAreCurrent fails while "
        "it is stale.\n"
        "\n"
        "/** Output sent and not yet acknowledged at which the native side stops reading a "
        "terminal (`kCreditWindow`). */\n"
        "export const CREDIT_WINDOW = {};\n",
        tavro::pty::kCreditWindow);
}

}  // namespace

TEST(PtyLimitsTs, PageConstantsAreCurrent) {
    const auto file =
        std::filesystem::path(TAVRO_FIXTURES).parent_path().parent_path() / kLimitsTsPath;
    const std::string fresh = render_limits_ts();
    EXPECT_TRUE(tavro::test::generated_file_current(file, fresh))
        << file << " is stale: run `make commands-ts` and commit the result";
}
