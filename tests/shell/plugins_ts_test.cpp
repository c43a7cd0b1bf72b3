// The page's typed plugin wrappers follow the plugin commands' declarations: the checked-in
// rendering must be the current one. `make commands-ts` writes it (TAVRO_WRITE_COMMANDS_TS=1
// runs this test as the writer).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "lib/command_docs.hpp"
#include "shell/clipboard.hpp"
#include "shell/headless_window.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/registration.hpp"
#include "shell/router.hpp"
#include "test_util.hpp"

namespace {

// Every plugin command a headless instance answers (the window's declarations are the real
// window's: both take them from one table).
std::map<std::string, tavro::DescribeArgs> headless_plugin_docs() {
    tavro::EventBus bus;
    tavro::shell::Router router([](std::shared_ptr<tavro::Call> c) { c->reply->reject("app"); });
    tavro::shell::plugins::register_event_plugin(router, bus);
    auto plugins = tavro::shell::plugins::register_plugins(router, bus, {});
    tavro::shell::register_headless_window(router);
    tavro::shell::register_headless_clipboard(router);
    return router.plugin_docs();
}

}  // namespace

TEST(CommandsTs, PluginWrappersAreCurrent) {
    const std::string fresh = tavro::render_plugins_ts(headless_plugin_docs());
    const auto file =
        std::filesystem::path(TAVRO_FIXTURES).parent_path().parent_path() / tavro::kPluginsTsPath;
    EXPECT_TRUE(tavro::test::generated_file_current(file, fresh))
        << file << " is stale: run `make commands-ts` and commit the result";
}

// A command that reads its call itself keeps its hand-written page call; one object per plugin.
TEST(CommandsTs, PluginWrappersComeOnlyFromDeclaredArguments) {
    const auto docs = headless_plugin_docs();
    ASSERT_TRUE(docs.contains("plugin:menu|new"));
    EXPECT_EQ(docs.at("plugin:menu|new"), nullptr);
    const std::string rendered = tavro::render_plugins_ts(docs);
    EXPECT_EQ(rendered.find("\"plugin:menu|new\""), std::string::npos);
    EXPECT_NE(rendered.find("export const windowPlugin = {"), std::string::npos);
    EXPECT_NE(rendered.find("  setTitle: (args: WindowSetTitleArgs) =>\n"
                            "    invoke<PluginResult<\"plugin:window|set_title\">>("
                            "\"plugin:window|set_title\", args),\n"),
              std::string::npos);
}
