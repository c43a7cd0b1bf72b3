// The page's typed wrappers follow the native declarations: the checked-in rendering must be the
// current one. `make commands-ts` writes it (TAVRO_WRITE_COMMANDS_TS=1 runs this test as the
// writer).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/args.hpp"
#include "lib/app.hpp"
#include "lib/command_docs.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "test_util.hpp"

namespace {

std::filesystem::path source_root() {
    return std::filesystem::path(TAVRO_FIXTURES).parent_path().parent_path();
}

struct Everything {
    std::string name;
    tavro::Path path;
    tavro::ContentText text;
    bool flag = false;
    uint16_t small = 0;
    std::optional<uint64_t> big;
    std::vector<std::string> list;
    std::map<std::string, std::string> env;
    tavro::Json any;
    std::optional<tavro::Channel> channel;
    tavro::workspace::WorkspaceEnv workspace;
    void fields(auto& f) {
        f("name", name), f("path", path), f("text", text), f("flag", flag), f("small", small),
            f("big", big), f("list", list), f("env", env), f("any", any), f("channel", channel),
            f("workspace", workspace);
    }
};

}  // namespace

TEST(CommandsTs, EachMemberTypeHasItsPageType) {
    const auto docs = tavro::describe_args<Everything>();
    std::vector<std::tuple<std::string, std::string, bool, std::string>> got;
    for (const auto& d : docs) got.emplace_back(d.key, d.ts, d.optional, d.fallback);
    const decltype(got) want = {
        {"name", "string", false, ""},
        {"path", "string", false, ""},
        {"text", "string", false, ""},
        {"flag", "boolean", false, ""},
        {"small", "number", false, ""},
        {"big", "number", true, ""},
        {"list", "string[]", false, ""},
        {"env", "Record<string, string>", false, ""},
        {"any", "unknown", false, ""},
        {"channel", "Channel<any>", true, ""},
        {"workspace", "WorkspaceEnv", false, "currentWorkspaceEnv()"},
    };
    EXPECT_EQ(got, want);
}

TEST(CommandsTs, PageWrappersAreCurrent) {
    tavro::App app(std::nullopt);
    const std::string fresh = tavro::render_commands_ts(app.dispatcher);
    const auto file = source_root() / tavro::kCommandsTsPath;
    EXPECT_TRUE(tavro::test::generated_file_current(file, fresh))
        << file << " is stale: run `make commands-ts` and commit the result";
}

// pty_write reads its session from a header and its input as the raw body: it declares its
// arguments, and its page call stays the hand-written one.
TEST(CommandsTs, ACommandReadFromOutsideItsBodyGetsNoPageCall) {
    tavro::App app(std::nullopt);
    const auto& docs = app.dispatcher.docs();
    ASSERT_TRUE(docs.contains("pty_write"));
    ASSERT_NE(docs.at("pty_write"), nullptr);
    EXPECT_EQ(docs.at("pty_write")().front().ts, "");
    const std::string rendered = tavro::render_commands_ts(app.dispatcher);
    EXPECT_EQ(rendered.find("pty_write"), std::string::npos);
    EXPECT_NE(rendered.find("\"pty_resize\""), std::string::npos);
}
