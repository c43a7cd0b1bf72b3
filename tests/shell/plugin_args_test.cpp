// The plugin commands' argument errors, called through the router as a page calls them: each
// table row is one call and the exact text its page sees.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/clipboard.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/registration.hpp"
#include "shell/router.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::Json;

namespace {

// Starts out as a failure with no text. `text` holds the reply as JSON text, so a string answer
// has its quotes around it.
struct Answer {
    bool ok = false;
    std::string text;
};

// The event plugin, the other plugins and the clipboard share one router and one bus. A test sends
// its calls through `call` and sees what comes back through the reply, never a plugin's own return
// value.
class PluginArgsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The store plugin reads and writes below the data folder.
        setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
        // The data folder is set before anything is registered, so no store path can be resolved
        // against the folder of the user who runs the tests.
        tavro::shell::plugins::register_event_plugin(router_, bus_);
        plugins_ = tavro::shell::plugins::register_plugins(router_, bus_, {});
        tavro::shell::register_headless_clipboard(router_);
    }

    // Builds a call as the page would, routes it and blocks until the reply comes or 60 seconds
    // pass. The reply may be given on this thread or on another one; the future covers both.
    Answer call(const std::string& name, const Json& args, bool raw = false) {
        auto call = std::make_shared<tavro::Call>();
        call->name = name;
        call->payload.raw = raw;
        // The raw body is `{}`, which would parse as an empty object. It goes into `bytes` while
        // `json` stays unset, and `args` is ignored.
        if (raw) {
            call->payload.bytes = "{}";
        } else {
            call->payload.json = args;
        }
        // Shared between this function and the reply callback: a reply that comes after the
        // timeout still finds a live promise. A promise cannot be copied, so the pointer also
        // keeps the callback copyable.
        auto answer = std::make_shared<std::promise<Answer>>();
        auto got = answer->get_future();
        call->reply = std::make_shared<tavro::Reply>([answer](bool ok, std::string text) {
            // A promise takes one value. A second reply to the same call would throw
            // `std::future_error` here.
            answer->set_value({ok, std::move(text)});
        });
        router_.route(std::move(call), {"main", true});
        // This text has no JSON quotes around it, so it equals none of the expected errors. A call
        // that hangs therefore fails the text comparison, even in a test that expects `ok` to be
        // false.
        if (got.wait_for(60s) != std::future_status::ready) return {false, "no answer"};
        return got.get();
    }

    // Members are destroyed in reverse order: the plugins first, then the router, then the bus
    // that both were given, and the folder last.
    tavro::test::TempDir tmp_;
    tavro::EventBus bus_;
    // A call that the router hands to this function is rejected with `app`. A plugin command that
    // ended up here would show that word instead of the expected argument error.
    tavro::shell::Router router_{[](std::shared_ptr<tavro::Call> c) { c->reply->reject("app"); }};
    std::shared_ptr<tavro::shell::plugins::Plugins> plugins_;
};

// `command` comes without its `plugin:` prefix, which is added here. The key stands in backquotes,
// then the command, then the detail.
std::string arg_error(const std::string& key, const std::string& command,
                      const std::string& detail) {
    return "invalid args `" + key + "` for command `plugin:" + command + "`: " + detail;
}

// The key and the command each appear twice. `missing("path", "store|load")` gives: invalid args
// `path` for command `plugin:store|load`: command plugin:store|load missing required key path.
std::string missing(const std::string& key, const std::string& command) {
    return arg_error(key, command, "command plugin:" + command + " missing required key " + key);
}

// Rows with two bad arguments fix the order of the checks. `log|log` with level `loud` and message
// 1 must complain about the level, so swapping the two reads in the command would fail that row.
TEST_F(PluginArgsTest, ArgumentErrorsKeepTheirWording) {
    struct Case {
        std::string command;  // without "plugin:"
        Json args;
        std::string error;  // the whole text the page sees
    };
    // The text names the code point and does not quote the string. The row that expects it builds
    // its argument with an explicit length of 3, because a plain literal would end at the NUL and
    // pass just `a`.
    const std::string nul_error =
        "invalid value: a string holding U+0000, expected a string without NUL characters";
    // The JSON library turns a brace list into an object only when each element is a pair that
    // starts with a string. So `{{"paths", {"a", 1}}}` is an object whose `paths` is the array
    // `["a", 1]`, while `{{"label", 5}}` is an object.
    const std::vector<Case> cases = {
        // path: a null value reads as missing
        {"path|resolve_directory", Json::object(), missing("directory", "path|resolve_directory")},
        {"path|resolve_directory",
         {{"directory", nullptr}},
         missing("directory", "path|resolve_directory")},
        {"path|resolve_directory",
         {{"directory", "home"}, {"path", 5}},
         arg_error("path", "path|resolve_directory",
                   "invalid type: integer `5`, expected a string")},
        {"path|join",
         {{"paths", "a"}},
         arg_error("paths", "path|join", "invalid type: string \"a\", expected a sequence")},
        {"path|join",
         {{"paths", {"a", 1}}},
         arg_error("paths", "path|join", "invalid type: integer `1`, expected a string")},
        {"path|resolve",
         {{"paths", {std::string("a\0b", 3)}}},
         arg_error("paths", "path|resolve", nul_error)},
        {"path|basename",
         {{"path", "a"}, {"ext", true}},
         arg_error("ext", "path|basename", "invalid type: boolean `true`, expected a string")},
        {"path|normalize", Json::object(), missing("path", "path|normalize")},
        {"path|is_absolute",
         {{"path", 1.5}},
         arg_error("path", "path|is_absolute",
                   "invalid type: floating point `1.5`, expected a string")},
        // log: the level is judged before the message is read
        {"log|log", Json::object(), missing("level", "log|log")},
        {"log|log", {{"level", "loud"}, {"message", 1}}, "unknown log level string \"loud\""},
        {"log|log", {{"level", 3}}, missing("message", "log|log")},
        {"log|log",
         {{"level", 3}, {"message", "m"}, {"location", 7}},
         arg_error("location", "log|log", "invalid type: integer `7`, expected a string")},
        // notification: the fields themselves or inside `options`
        {"notification|notify",
         {{"options", 5}},
         arg_error("options", "notification|notify", "invalid type: integer `5`, expected a map")},
        {"notification|notify",
         {{"options", Json::object()}, {"title", "t"}},
         missing("title", "notification|notify")},
        {"notification|notify", Json::object(), missing("title", "notification|notify")},
        {"notification|notify",
         {{"title", "t"}, {"body", 5}},
         arg_error("body", "notification|notify", "invalid type: integer `5`, expected a string")},
        // opener: `path` counts only without `paths`
        // (the capability check reads `url` first, under the permission's name)
        {"opener|open_url", Json::object(),
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"opener|open_url",
         {{"url", 5}, {"with", "x"}},
         "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a "
         "string"},
        {"opener|open_url",
         {{"url", "https://example.com"}, {"with", "firefox"}},
         "opening a link with a named program is not allowed"},
        {"opener|reveal_item_in_dir", Json::object(), missing("path", "opener|reveal_item_in_dir")},
        {"opener|reveal_item_in_dir",
         {{"paths", "x"}},
         arg_error("paths", "opener|reveal_item_in_dir",
                   "invalid type: string \"x\", expected a sequence")},
        {"opener|reveal_item_in_dir", {{"paths", Json::array()}, {"path", 5}}, "no path to reveal"},
        {"opener|reveal_item_in_dir",
         {{"paths", nullptr}, {"path", 5}},
         arg_error("path", "opener|reveal_item_in_dir",
                   "invalid type: integer `5`, expected a string")},
        // process: an exit code that is no i32 exits nothing
        {"process|exit",
         {{"code", "x"}},
         arg_error("code", "process|exit", "invalid type: string \"x\", expected i32")},
        {"process|exit",
         {{"code", 3000000000u}},
         arg_error("code", "process|exit", "invalid value: integer `3000000000`, expected i32")},
        // store: the store is found (by `rid`, else `path`) before its other arguments are read
        {"store|get", Json::object(), missing("rid", "store|get")},
        {"store|get",
         {{"rid", -1}, {"key", 5}},
         arg_error("rid", "store|get", "invalid type: integer `-1`, expected u64")},
        {"store|get",
         {{"rid", "1"}},
         arg_error("rid", "store|get", "invalid type: string \"1\", expected u64")},
        {"store|get",
         {{"rid", 424242}, {"path", 5}},
         "store with resource id 424242 is not loaded"},
        {"store|get",
         {{"path", 5}},
         arg_error("path", "store|get", "invalid type: integer `5`, expected a string")},
        {"store|set", {{"path", "s.json"}, {"key", "k"}}, missing("value", "store|set")},
        {"store|has", {{"path", "s.json"}, {"key", nullptr}}, missing("key", "store|has")},
        {"store|load", Json::object(), missing("path", "store|load")},
        {"store|load",
         {{"path", "s.json"}, {"options", 5}},
         "invalid store options: integer `5`, expected a map"},
        {"store|get_store",
         {{"path", 5}},
         arg_error("path", "store|get_store", "invalid type: integer `5`, expected a string")},
        // window-state: flags out of range are type errors
        {"window-state|save_window_state",
         {{"flags", -1}},
         arg_error("flags", "window-state|save_window_state",
                   "invalid type: integer `-1`, expected u32")},
        {"window-state|save_window_state",
         {{"flags", 4294967296u}},
         arg_error("flags", "window-state|save_window_state",
                   "invalid type: integer `4294967296`, expected u32")},
        {"window-state|restore_state", Json::object(),
         missing("label", "window-state|restore_state")},
        {"window-state|restore_state",
         {{"label", "x"}, {"flags", "a"}},
         arg_error("flags", "window-state|restore_state",
                   "invalid type: string \"a\", expected u32")},
        {"window-state|restore_state", {{"label", "x"}}, "window not found: x"},
        // event: JSON type names only, and null is a value
        {"event|emit", Json::object(), missing("event", "event|emit")},
        {"event|emit",
         {{"event", nullptr}},
         arg_error("event", "event|emit", "invalid type: null, expected a string")},
        {"event|emit",
         {{"event", 5}},
         arg_error("event", "event|emit", "invalid type: number, expected a string")},
        {"event|emit",
         {{"event", "a b"}},
         "invalid event name `a b`: only alphanumeric characters, '-', '/', ':' and '_' are "
         "allowed"},
        {"event|emit_to", {{"event", "x"}}, missing("target", "event|emit_to")},
        {"event|emit_to",
         {{"target", 5}, {"event", 5}},
         arg_error("target", "event|emit_to",
                   "expected a window label or an object with a `label` string")},
        {"event|emit_to",
         {{"target", {{"label", 5}}}, {"event", "x"}},
         arg_error("target", "event|emit_to",
                   "expected a window label or an object with a `label` string")},
        {"event|emit_to",
         {{"target", "main"}, {"event", 5}},
         arg_error("event", "event|emit_to", "invalid type: number, expected a string")},
        // clipboard: the selection is judged before the text is read
        {"clipboard-manager|read_text", {{"selection", "x"}}, "unknown selection: x"},
        {"clipboard-manager|write_text", {{"selection", "x"}, {"text", 5}}, "unknown selection: x"},
        {"clipboard-manager|write_text",
         {{"selection", 5}},
         arg_error("selection", "clipboard-manager|write_text",
                   "invalid type: integer `5`, expected a string")},
        {"clipboard-manager|write_text",
         {{"selection", nullptr}},
         missing("text", "clipboard-manager|write_text")},
    };
    // The rows run in order against one router, one set of plugins and one data folder, so a store
    // or a setting that a row leaves behind is there for the rows after it.
    for (const auto& c : cases) {
        const auto got = call("plugin:" + c.command, c.args);
        // EXPECT rather than ASSERT: one wrong row does not hide the others. The command and its
        // arguments are printed, since the rows have no names.
        EXPECT_FALSE(got.ok) << c.command << " " << c.args.dump();
        // The reply is JSON text, so the expected error is encoded the same way before the
        // comparison. A message that ends in "loud" with its quotes arrives with those quotes
        // escaped and one more pair around the whole.
        EXPECT_EQ(got.text, Json(c.error).dump()) << c.command << " " << c.args.dump();
    }
}

// A body sent as bytes must give the same missing key error as an empty object, even though its
// bytes spell one.
TEST_F(PluginArgsTest, ARawBodyHasNoKeys) {
    for (const std::string name : {"path|normalize", "store|load"}) {
        // The null argument is a placeholder that `call` does not read for a raw body.
        const auto got = call("plugin:" + name, nullptr, /*raw=*/true);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.text, Json(missing("path", name)).dump()) << name;
    }
}

// The counterpart to the error table: calls in the right form get through the same checks. The
// steps build on each other, as the reads use what the earlier calls stored.
TEST_F(PluginArgsTest, WellFormedCallsAreAnswered) {
    // The answer is the store's id as JSON text, so it is parsed back to a number before it is
    // passed as `rid`. The table above shows that a string `rid` is refused.
    const auto rid = call("plugin:store|load", {{"path", "s.json"}});
    ASSERT_TRUE(rid.ok) << rid.text;
    // A null `value` is stored as null and does not count as missing, unlike a null `key` in the
    // `store|has` row above.
    EXPECT_TRUE(
        call("plugin:store|set", {{"rid", Json::parse(rid.text)}, {"key", "k"}, {"value", nullptr}})
            .ok);
    // The store was filled by `rid` and is read by `path`: both lead to the same store. `exists`
    // is what tells a stored null from an absent key.
    const auto got = call("plugin:store|get", {{"path", "s.json"}, {"key", "k"}});
    EXPECT_EQ(Json::parse(got.text), (Json{{"value", nullptr}, {"exists", true}}));
    EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}).text, "\"b\"");
    // No selection is named here. A command with nothing to return answers the JSON text `null`.
    EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "hi"}}).text, "null");
    // Shows that the write without a selection went to `clipboard`.
    EXPECT_EQ(call("plugin:clipboard-manager|read_text", {{"selection", "clipboard"}}).text,
              "\"hi\"");
    // The primary selection was not written, so it reads as an empty string and not as an error,
    // and the earlier text did not leak into it.
    EXPECT_EQ(call("plugin:clipboard-manager|read_text", {{"selection", "primary"}}).text, "\"\"");
    // The object form of `target`. No page was added to the bus, and the call is still answered as
    // a success.
    EXPECT_TRUE(call("plugin:event|emit_to", {{"target", {{"label", "main"}}}, {"event", "x"}}).ok);
}

}  // namespace
