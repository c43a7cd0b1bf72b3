// The dock's guards refuse the same files a chat turn's claude asks about: the list is rendered
// from sensitive_files.hpp into a checked-in file of the page. `make commands-ts` writes it
// (TAVRO_WRITE_COMMANDS_TS=1 runs this test as the writer).
#include <filesystem>

#include <gtest/gtest.h>

#include "modules/claude/sensitive_files.hpp"
#include "test_util.hpp"

namespace {

constexpr const char* kListTsPath = "frontend/src/ai/agent/sensitive-files.gen.ts";

std::string quoted_list(const auto& items) {
    std::string out;
    for (const auto item : items) out += "  \"" + std::string(item) + "\",\n";
    return out;
}

std::string render_list_ts() {
    return "// Generated from the native list (modules/claude/sensitive_files.hpp) by `make "
           "commands-ts`: do\n// not edit. The test SensitiveFilesTs.PageListIsCurrent fails "
           "while it is stale.\n\n"
           "/** Globs on a path's last name ('*': any characters); a name also counts with "
           "anything after a '.'. */\n"
           "export const SENSITIVE_NAME_GLOBS: readonly string[] = [\n" +
           quoted_list(tavro::claude::kSensitiveNames) +
           "];\n\n/** Folders where programs keep credentials, matched anywhere in a path. */\n"
           "export const CREDENTIAL_FOLDERS: readonly string[] = [\n" +
           quoted_list(tavro::claude::kCredentialFolders) + "];\n";
}

}  // namespace

TEST(SensitiveFilesTs, PageListIsCurrent) {
    const auto file =
        std::filesystem::path(TAVRO_FIXTURES).parent_path().parent_path() / kListTsPath;
    EXPECT_TRUE(tavro::test::generated_file_current(file, render_list_ts()))
        << file << " is stale: run `make commands-ts` and commit the result";
}
