/*
 * Checks which commands a page may call and what a refused call is told. The first two tests
 * compare the built-in permission table and manifests with lists and counts written out by hand,
 * so a change to the granted data has to be repeated here. The parameterized cases then pass whole
 * calls to check_command, which takes no table, while the judge_call tests fill small tables of
 * their own to reach rules the built-in one has no data for, such as denies and command scopes.
 * The remaining tests cover resolving references, looking up command keys and matching patterns.
 */
#include "config/capabilities.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavro::config {
namespace {

// The commands the pages may call, written out by plugin, independent of the manifests' data.
// clang-format off
const std::vector<std::pair<std::string, std::vector<std::string>>> kExpectedAllowed = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"clipboard-manager", {"read_text", "write_text"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
      "reset", "save", "set", "values"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window-state", {"filename", "restore_state", "save_window_state"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "set_background_color",
      "set_focus",
      "set_title",
      "show",
      "start_dragging",
      "theme",
      "title",
      "toggle_maximize"}},
};

// clang-format on

// Reached both through a default set and through an explicit allow.
const std::set<std::string> kTwiceGranted = {
    "plugin:autostart|disable",    "plugin:autostart|enable",
    "plugin:autostart|is_enabled", "plugin:event|listen",
    "plugin:event|unlisten",       "plugin:window|internal_toggle_maximize",
    "plugin:window|is_maximized",
};

TEST(PermissionTable, ResolvesToTheGrantedCommandsOnly) {
    std::set<std::string> expected;
    for (const auto& [plugin, commands] : kExpectedAllowed) {
        // Keys have the form plugin:NAME|COMMAND, so "store" with "set" gives "plugin:store|set".
        // A hyphen in the plugin name and underscores in the command stay as they are, as in
        // "plugin:window-state|restore_state".
        for (const auto& c : commands) expected.insert("plugin:" + plugin + "|" + c);
    }
    // Checks the handwritten list itself: the set swallows duplicates, so a command entered twice
    // in place of another would leave 154 keys and stop the test before the table is blamed.
    ASSERT_EQ(expected.size(), 155u);

    const PermissionTable& table = permission_table();
    std::set<std::string> actual;
    // Collects the keys alone; comparing whole sets then fails for a missing command as well as
    // for an extra one. The grants behind each key are compared further down.
    for (const auto& [key, grants] : table.allowed_commands) actual.insert(key);
    EXPECT_EQ(actual, expected);

    // The one grant expected everywhere: local pages, no URL pattern, the two window labels, and
    // no command scope id.
    const Grant one{ExecutionContext::local, "", {"main", "settings"}, {}, std::nullopt};
    for (const auto& [key, grants] : table.allowed_commands) {
        // Two equal grants are kept side by side and not merged, so "plugin:event|listen" must
        // hold a vector of two while "plugin:event|emit" holds one. Dropping a redundant allow
        // from the configuration therefore fails here although no page loses a command.
        const size_t want = kTwiceGranted.count(key) ? 2 : 1;
        EXPECT_EQ(grants, std::vector<Grant>(want, one)) << key;
    }
    // With no denies in the table, a command is refused for want of a matching allow; with no
    // command scopes, the opener's URLs are judged by the global scope below alone.
    EXPECT_TRUE(table.denied_commands.empty());
    EXPECT_TRUE(table.command_scopes.empty());

    ASSERT_EQ(table.global_scopes.size(), 1u);
    // The first list holds the URL patterns that are let through, the second those that are
    // denied, which is empty here.
    const ScopeEntries opener{{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}},
                              {}};
    EXPECT_EQ(table.global_scopes.at("opener"), opener);
}

TEST(PermissionManifests, TwentyManifestsWithPairedPermissions) {
    const auto& manifests = permission_manifests();
    ASSERT_EQ(manifests.size(), 20u);
    EXPECT_EQ(manifests[0].name, "core");
    EXPECT_TRUE(manifests[0].permissions.empty());
    EXPECT_EQ(manifests[0].default_set,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));

    // Allow and deny permissions for commands come in pairs and so in equal numbers. The surplus
    // of one, 220 against 219, therefore has to come from a permission that names no command.
    size_t total = 0, allowing = 0, denying = 0;
    for (const auto& m : manifests) {
        for (const auto& [id, p] : m.permissions) {
            ++total;
            (p.deny ? denying : allowing) += 1;
            // A permission without a command is already counted above but has no command name to
            // derive its id from, so the pairing rule is skipped for it.
            if (!p.command) continue;
            // Every command has both an allow and a deny permission, in kebab case.
            std::string kebab = *p.command;
            // For example, "set_size" becomes "set-size", so its allow permission must be stored
            // as "allow-set-size" and "deny-set-size" must exist in the same manifest. The deny
            // half is checked in turn when the loop reaches it.
            std::replace(kebab.begin(), kebab.end(), '_', '-');
            EXPECT_EQ(id, (p.deny ? "deny-" : "allow-") + kebab);
            EXPECT_TRUE(m.permissions.count((p.deny ? "allow-" : "deny-") + kebab)) << id;
        }
        for (const auto& member : m.default_set) {
            // A member with a colon, such as "core:path:default", points to a set in another
            // manifest and can't be found in this one's permissions. Bare names are local and must
            // exist here.
            if (member.find(':') == std::string::npos) {
                EXPECT_TRUE(m.permissions.count(member)) << m.name << " " << member;
            }
        }
    }
    EXPECT_EQ(total, 439u);
    EXPECT_EQ(allowing, 220u);
    EXPECT_EQ(denying, 219u);
}

// One call with its expected outcome. The rows are filled by position, so a field added or moved
// here has to be added or moved in every row.
struct CallCase {
    const char* name;
    std::string window;
    // False stands for a call from an iframe, which is refused even when the window's label has
    // the grant.
    bool top_level;
    std::string command;
    Json args;
    // Empty when the call is let through.
    std::string error;
};

// The refusal repeats the key exactly as it was sent, including wrong case or a trailing space,
// and the tests compare the full text.
std::string acl(const std::string& key) {
    return "Command " + key + " not allowed by ACL";
}
std::string scope_refusal(const std::string& url) {
    return "URL not allowed by the opener's scope: " + url;
}
Json url_arg(const std::string& url) {
    return Json{{"url", url}};
}

// Has to stay above kCallCases: both are initialized at run time in the order they are defined,
// and the rows copy this value.
const Json kNoArgs = Json::object();

const CallCase kCallCases[] = {
    // window commands outside the window part's default set, granted explicitly
    {"close_from_settings", "settings", true, "plugin:window|close", kNoArgs, ""},
    {"close_from_main", "main", true, "plugin:window|close", kNoArgs, ""},
    {"close_from_unknown_window", "preview", true, "plugin:window|close", kNoArgs,
     acl("plugin:window|close")},
    {"close_from_unlabelled_window", "", true, "plugin:window|close", kNoArgs,
     acl("plugin:window|close")},
    {"labels_are_case_sensitive", "Main", true, "plugin:window|close", kNoArgs,
     acl("plugin:window|close")},
    {"label_is_not_a_prefix", "main2", true, "plugin:window|start_dragging", kNoArgs,
     acl("plugin:window|start_dragging")},
    {"close_from_iframe", "main", false, "plugin:window|close", kNoArgs,
     acl("plugin:window|close")},
    {"start_dragging", "main", true, "plugin:window|start_dragging", kNoArgs, ""},
    // default sets
    {"window_default_is_maximized", "settings", true, "plugin:window|is_maximized", kNoArgs, ""},
    {"store_set", "settings", true, "plugin:store|set", Json{{"key", "k"}, {"value", 1}}, ""},
    {"event_emit_to", "main", true, "plugin:event|emit_to", kNoArgs, ""},
    {"app_shell_version", "main", true, "plugin:app|shell_version", kNoArgs, ""},
    {"updater_install", "main", true, "plugin:updater|install", kNoArgs, ""},
    {"autostart_enable", "settings", true, "plugin:autostart|enable", kNoArgs, ""},
    // in a manifest, granted by nothing
    {"opener_open_path", "main", true, "plugin:opener|open_path", Json{{"path", "/etc"}},
     acl("plugin:opener|open_path")},
    {"window_set_size", "main", true, "plugin:window|set_size", kNoArgs,
     acl("plugin:window|set_size")},
    {"webview_create", "settings", true, "plugin:webview|create_webview_window", kNoArgs,
     acl("plugin:webview|create_webview_window")},
    // not in any manifest, or not quite the key
    {"unknown_plugin", "main", true, "plugin:fs|read_file", kNoArgs, acl("plugin:fs|read_file")},
    {"keys_are_case_sensitive", "main", true, "plugin:Window|close", kNoArgs,
     acl("plugin:Window|close")},
    {"trailing_space", "main", true, "plugin:window|close ", kNoArgs, acl("plugin:window|close ")},
    {"no_command_part", "main", true, "plugin:window", kNoArgs, acl("plugin:window")},
    // the application's own commands
    {"own_from_main", "main", true, "get_launch_dir", kNoArgs, ""},
    {"own_from_settings", "settings", true, "get_launch_dir", kNoArgs, ""},
    {"own_from_unknown_window", "preview", true, "get_launch_dir", kNoArgs, acl("get_launch_dir")},
    {"own_from_iframe", "settings", false, "pty_open", kNoArgs, acl("pty_open")},
    // the opener's URL scope
    {"url_https", "main", true, "plugin:opener|open_url", url_arg("https://example.com/a?b=c"), ""},
    {"url_http_loopback", "settings", true, "plugin:opener|open_url",
     url_arg("http://localhost:1420/"), ""},
    {"url_mailto", "main", true, "plugin:opener|open_url", url_arg("mailto:dev@example.com"), ""},
    {"url_tel", "main", true, "plugin:opener|open_url", url_arg("tel:+15551234567"), ""},
    {"url_scheme_upper_case", "main", true, "plugin:opener|open_url",
     url_arg("HTTPS://Example.com/Path"), ""},
    {"url_scheme_mixed_case", "main", true, "plugin:opener|open_url", url_arg("MailTo:a@b.c"), ""},
    {"url_file", "main", true, "plugin:opener|open_url", url_arg("file:///etc/passwd"),
     scope_refusal("file:///etc/passwd")},
    {"url_javascript", "main", true, "plugin:opener|open_url", url_arg("javascript:alert(1)"),
     scope_refusal("javascript:alert(1)")},
    {"url_javascript_upper_case", "main", true, "plugin:opener|open_url",
     url_arg("JavaScript:alert(1)"), scope_refusal("JavaScript:alert(1)")},
    {"url_data", "main", true, "plugin:opener|open_url", url_arg("data:text/html,<b>x</b>"),
     scope_refusal("data:text/html,<b>x</b>")},
    {"url_ftp", "main", true, "plugin:opener|open_url", url_arg("ftp://example.com/"),
     scope_refusal("ftp://example.com/")},
    {"url_https_single_slash", "main", true, "plugin:opener|open_url", url_arg("https:/x"),
     scope_refusal("https:/x")},
    {"url_leading_space", "main", true, "plugin:opener|open_url", url_arg(" https://x"),
     scope_refusal(" https://x")},
    {"url_with_newline", "main", true, "plugin:opener|open_url", url_arg("https://x\n--y"),
     scope_refusal("https://x\n--y")},
    {"url_no_scheme", "main", true, "plugin:opener|open_url", url_arg("example.com"),
     scope_refusal("example.com")},
    {"url_empty", "main", true, "plugin:opener|open_url", url_arg(""), scope_refusal("")},
    {"url_missing", "main", true, "plugin:opener|open_url", kNoArgs,
     "invalid args `url` for command `open_url`: command open_url missing required key url"},
    {"url_not_a_string", "main", true, "plugin:opener|open_url", Json{{"url", 5}},
     "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
    // the window check comes before the scope
    {"url_from_unknown_window", "preview", true, "plugin:opener|open_url",
     url_arg("https://example.com"), acl("plugin:opener|open_url")},
    {"url_from_iframe", "main", false, "plugin:opener|open_url", url_arg("https://example.com"),
     acl("plugin:opener|open_url")},
};

class CheckCommand : public ::testing::TestWithParam<CallCase> {};

TEST_P(CheckCommand, JudgesTheCall) {
    const CallCase& c = GetParam();
    const Status st = check_command(c.window, c.top_level, c.command, c.args);
    if (c.error.empty()) {
        EXPECT_TRUE(st.ok()) << st.error();
    } else {
        // Stops here if the call was let through, so that the error text is read from a failed
        // status.
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), c.error);
    }
}

// The row's name becomes part of the test's name. Google Test demands that such names be unique
// and made of letters, digits and underscores, so new rows have to keep to that.
INSTANTIATE_TEST_SUITE_P(Table, CheckCommand, ::testing::ValuesIn(kCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JudgeCall, MatchingDenyWinsOverAllow) {
    PermissionTable table;
    const Grant anywhere{ExecutionContext::local, "", {"*"}, {}, std::nullopt};
    // The deny covers one window while the allow covers all of them through "*". The call from
    // "main" must still pass, which shows that a deny counts only where its own labels match.
    const Grant settings_only{ExecutionContext::local, "", {"settings"}, {}, std::nullopt};
    table.allowed_commands["plugin:window|close"] = {anywhere};
    table.denied_commands["plugin:window|close"] = {settings_only};

    EXPECT_TRUE(judge_call(table, "main", true, "plugin:window|close", kNoArgs).ok());
    const Status st = judge_call(table, "settings", true, "plugin:window|close", kNoArgs);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), acl("plugin:window|close"));
}

TEST(JudgeCall, RemoteGrantsNeverAdmitLocalPages) {
    PermissionTable table;
    // Label and command both fit the call, so the remote context is all that can cause the
    // refusal.
    table.allowed_commands["plugin:os|arch"] = {
        Grant{ExecutionContext::remote, "https://*", {"main"}, {}, std::nullopt}};
    EXPECT_FALSE(judge_call(table, "main", true, "plugin:os|arch", kNoArgs).ok());
}

TEST(JudgeCall, OpenerScopeDenyAndCommandScopesApply) {
    PermissionTable table;
    // The 7 ties this grant to the entry of the same number in command_scopes below.
    table.allowed_commands["plugin:opener|open_url"] = {
        Grant{ExecutionContext::local, "", {"main"}, {}, 7}};
    table.global_scopes["opener"] = {{Json{{"url", "https://*"}}},
                                     {Json{{"url", "https://evil.example/*"}}}};
    table.command_scopes[7] = {{Json{{"url", "tel:*"}}}, {}};

    struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.com/", true},
        {"https://evil.example/x", false},
        {"tel:123", true},
        {"mailto:a@b.c", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_call(table, "main", true, "plugin:opener|open_url", url_arg(c.url)).ok(),
                  c.ok)
            << c.url;
    }
}

TEST(ResolveCapabilities, UnknownReferencesFail) {
    // Three ways to miss: a permission that its manifest lacks, a manifest that doesn't exist, and
    // a bare name with no manifest. Each gets a capability of its own, so one failure can't hide
    // another.
    for (const char* reference : {"core:window:allow-fly", "nosuch:default", "default"}) {
        Capability c;
        c.windows = {"main"};
        c.permissions = {reference};
        EXPECT_FALSE(resolve_capabilities(permission_manifests(), {c}).ok()) << reference;
    }
}

// Known means listed in a manifest, allowed means also granted: "open_path" is the first without
// the second. The application's own "get_launch_dir" lacks the plugin form and so is neither a
// plugin command nor a known one.
TEST(PluginCommands, KnownAndAllowedKeys) {
    EXPECT_TRUE(is_known_plugin_command("plugin:opener|open_path"));
    EXPECT_FALSE(is_allowed_plugin_command("plugin:opener|open_path"));
    EXPECT_TRUE(is_known_plugin_command("plugin:window|close"));
    EXPECT_TRUE(is_allowed_plugin_command("plugin:window|close"));
    EXPECT_FALSE(is_known_plugin_command("plugin:fs|read_file"));
    EXPECT_FALSE(is_known_plugin_command("get_launch_dir"));
    EXPECT_FALSE(is_plugin_command("get_launch_dir"));
}

TEST(GlobMatch, StarSpansSlashesAndBacktracks) {
    struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"https://*", "https://a/b/c", true},
        {"https://*", "https://", true},
        {"https://*", "http://a", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"s?ttings", "settings", true},
        {"*", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}

}  // namespace
}  // namespace tavro::config
