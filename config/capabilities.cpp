/*
 * Decides whether a page may make a given command call. Static manifest rows are expanded into
 * allow and deny permissions, Resolver turns the references listed by the capability into grants
 * keyed by command, and judge_call looks a call up among them. Manifests, capability and table are
 * built on first use, each pulling in the ones it depends on, and are only read afterwards. A call
 * passes the document check first, then the plain-name or the plugin branch, where deny is tried
 * before allow and the URL scope of open_url comes last.
 */
#include "config/capabilities.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include <fmt/format.h>

#include "base/args.hpp"
#include "base/logging.hpp"

namespace tavro::config {

namespace {

// The windows whose own top-level pages may call anything at all.
constexpr std::string_view kAppWindows[] = {"main", "settings"};

// Must stay equal to what command_key() builds for the opener's open_url. If the plugin or command
// were renamed in the manifest alone, judge_call would no longer recognise the call and would skip
// its URL check.
constexpr std::string_view kOpenUrlKey = "plugin:opener|open_url";

using Names = std::initializer_list<const char*>;

// One plugin's manifest as data: the commands its default set allows, and the commands it
// has permissions for that the default set leaves out. Every command gets allow-/deny-.
struct ManifestData {
    // Left part of a permission reference, matched whole by Resolver::find; it may hold a colon
    // itself, as in "core:window".
    const char* name;
    // Goes into the command key and names the global scope. The row "core:window" has plugin
    // "window", so its close command is keyed "plugin:window|close".
    const char* plugin;
    // Snake case, as callers spell the command; build_manifest derives the hyphenated permission
    // names from it.
    Names default_commands;
    // Known but not granted by "default": a capability has to name each of these, such as
    // "core:window:allow-close".
    Names other_commands;
};

// clang-format off
const ManifestData kManifestData[] = {
    {"core:app", "app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"},
     {"app_hide", "app_show", "default_window_icon", "set_app_theme"}},
    {"core:event", "event",
     {"emit", "emit_to", "listen", "unlisten"},
     {}},
    {"core:image", "image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {}},
    {"core:menu", "menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {}},
    {"core:path", "path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {}},
    {"core:resources", "resources",
     {"close"},
     {}},
    {"core:tray", "tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {}},
    {"core:webview", "webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "reparent",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
    {"core:window", "window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
     // Window changes stay out of the default set: the capability names the ones the pages use.
     {"center", "close", "create", "destroy", "hide", "maximize", "minimize",
      "request_user_attention", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
      "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
      "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
      "set_maximizable", "set_min_size", "set_minimizable", "set_modal", "set_opacity",
      "set_overlay_icon", "set_parent", "set_position", "set_progress_bar", "set_resizable",
      "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
      "set_size_increments", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
      "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
      "toggle_fullscreen", "toggle_maximize", "unmaximize", "unminimize"}},
    {"autostart", "autostart",
     {"disable", "enable", "is_enabled"},
     {}},
    // The desktop's clipboard and primary selection (the web view's own interface is refused
    // without a fresh gesture and knows no primary selection).
    {"clipboard-manager", "clipboard-manager",
     {},
     {"read_text", "write_text"}},
    {"log", "log",
     {"log"},
     {}},
    {"notification", "notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission",
      "show"},
     {}},
    {"opener", "opener",
     {"open_url", "reveal_item_in_dir"},
     {"open_path"}},
    {"os", "os",
     {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"},
     {"hostname"}},
    {"process", "process",
     {"exit", "restart"},
     {}},
    {"store", "store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
      "reload", "reset", "save", "set", "values"},
     {}},
    {"updater", "updater",
     {"check", "download", "download_and_install", "install"},
     {}},
    {"window-state", "window-state",
     {"filename", "restore_state", "save_window_state"},
     {}},
};
// clang-format on

// The core's default set brings in the default sets of its parts, in this order.
const Names kCoreDefaultSet = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// The opener opens mail and telephone links and web addresses, nothing else.
constexpr const char* kOpenerUrlPatterns[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Permission identifiers use hyphens while command keys keep underscores: "set_focus" becomes
// "set-focus", giving "allow-set-focus" for the key "plugin:window|set_focus".
std::string kebab(std::string_view snake) {
    std::string out(snake);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// Expands one row: every command yields an allow and a deny permission, but only the allow form of
// the default commands enters the default set. For "open_url" that means "allow-open-url" and
// "deny-open-url" in the map and "allow-open-url" in the set.
PermissionManifest build_manifest(const ManifestData& data) {
    PermissionManifest m;
    m.name = data.name;
    m.plugin = data.plugin;
    auto add_command = [&m](const char* command) {
        for (bool deny : {false, true}) {
            Permission p;
            p.identifier = (deny ? "deny-" : "allow-") + kebab(command);
            p.command = command;
            p.deny = deny;
            // The key is copied from the identifier before the permission is moved into the map
            // value. A command listed twice in a row would keep its first entry.
            m.permissions.emplace(p.identifier, std::move(p));
        }
    };
    for (const char* c : data.default_commands) {
        add_command(c);
        m.default_set.push_back("allow-" + kebab(c));
    }
    for (const char* c : data.other_commands) add_command(c);
    // The opener alone also gets a permission without a command. Resolver files it as the plugin's
    // global scope; without it the scope would have no allow entries and check_url_scope would
    // refuse every URL.
    if (m.name == "opener") {
        Permission urls;
        urls.identifier = "allow-default-urls";
        for (const char* pattern : kOpenerUrlPatterns) {
            urls.scope.allow.push_back(Json{{"url", pattern}});
        }
        // Copied rather than moved, because the identifier is still needed for the default set on
        // the next line.
        m.permissions.emplace(urls.identifier, urls);
        m.default_set.push_back(urls.identifier);
    }
    return m;
}

std::vector<PermissionManifest> build_manifests() {
    std::vector<PermissionManifest> all;
    // Has no permissions and an empty plugin name, so "core:default" is the one reference to it
    // that resolves. Its members are qualified names that lead on to the other manifests.
    PermissionManifest core;
    core.name = "core";
    core.default_set.assign(kCoreDefaultSet.begin(), kCoreDefaultSet.end());
    all.push_back(std::move(core));
    for (const ManifestData& data : kManifestData) all.push_back(build_manifest(data));
    return all;
}

// Lists what the application's windows may call. A new command needs a manifest entry first, then
// a reference here unless a listed default set already brings it in; a misspelt reference makes
// the whole resolution fail.
Capability build_app_capability() {
    Capability c;
    c.identifier = "default";
    c.description = "The application's own pages in the main and settings windows";
    // Gives the grants a local context, which grant_matches demands before it looks at any window
    // label.
    c.local = true;
    c.windows.assign(std::begin(kAppWindows), std::end(kAppWindows));
    // Some single entries repeat a default set, such as "core:event:allow-listen". The grant is
    // then stored twice under the same key, which changes no verdict because one match is enough.
    // The clipboard's default set is empty, so both of its commands are named here.
    c.permissions = {
        "core:default",
        "autostart:default",
        "log:default",
        "notification:default",
        "opener:default",
        "os:default",
        "process:default",
        "store:default",
        "updater:default",
        "window-state:default",
        "core:window:allow-close",
        "core:window:allow-destroy",
        "core:window:allow-minimize",
        "core:window:allow-set-background-color",
        "core:window:allow-set-focus",
        "core:window:allow-set-title",
        "core:window:allow-show",
        "core:window:allow-start-dragging",
        "core:window:allow-toggle-maximize",
        "core:window:allow-internal-toggle-maximize",
        "core:window:allow-is-maximized",
        "core:event:allow-listen",
        "core:event:allow-unlisten",
        "autostart:allow-enable",
        "autostart:allow-disable",
        "autostart:allow-is-enabled",
        "clipboard-manager:allow-read-text",
        "clipboard-manager:allow-write-text",
    };
    return c;
}

// Keys have the form callers send: plugin "window" and command "set_title" give
// "plugin:window|set_title". The table and the lookups must share this spelling, since keys are
// compared as whole strings.
std::string command_key(const std::string& plugin, const std::string& command) {
    return std::string(kPluginPrefix) + plugin + "|" + command;
}

// Follows permission references through the manifests and writes the outcome into the caller's
// table. It adds entries and removes none, so after a failed apply() the table holds whatever was
// resolved before the failure and should be dropped, as resolve_capabilities does.
class Resolver {
  public:
    // Keeps references to both arguments, so the manifests and the table must outlive the
    // resolver.
    Resolver(const std::vector<PermissionManifest>& manifests, PermissionTable& table)
        : manifests_(manifests), table_(table) {}

    // Applies one qualified reference ("opener:default", "core:window:allow-close").
    Status apply(const std::string& reference, const Grant& grant, int depth = 0) {
        // Sets can name sets; a loop in hand-written data must not hang start-up.
        if (depth > 8) return fail(fmt::format("Permission set {} nests too deeply", reference));
        // Splits at the last colon because manifest names may contain one:
        // "core:window:allow-close" gives "core:window" and "allow-close".
        const auto colon = reference.rfind(':');
        if (colon == std::string::npos) {
            return fail(fmt::format("Permission {} names no manifest", reference));
        }
        const std::string manifest_name = reference.substr(0, colon);
        const std::string id = reference.substr(colon + 1);
        const PermissionManifest* m = find(manifest_name);
        if (!m) return fail(fmt::format("Permission {} not found, unknown manifest", reference));
        if (id == "default") {
            // Members with a colon are taken as they stand, the others belong to this manifest.
            // "core:default" at depth 0 leads to "core:window:default" at depth 1, whose member
            // "allow-title" becomes "core:window:allow-title" at depth 2.
            for (const std::string& member : m->default_set) {
                const std::string qualified =
                    member.find(':') == std::string::npos ? manifest_name + ":" + member : member;
                if (auto st = apply(qualified, grant, depth + 1); !st) return st;
            }
            return {};
        }
        auto it = m->permissions.find(id);
        if (it == m->permissions.end())
            return fail(fmt::format("Permission {} not found", reference));
        const Permission& p = it->second;
        // The presence of a command decides where the permission goes: with one, the grant is
        // filed under its command key; without one, only the scope entries are taken over.
        if (p.command) {
            auto& target = p.deny ? table_.denied_commands : table_.allowed_commands;
            // Uses the plugin name, not the manifest name, so "core:window" permissions land under
            // "plugin:window|...". Grants from several capabilities pile up under one key.
            target[command_key(m->plugin, *p.command)].push_back(grant);
        } else {
            // A global scope is kept per plugin and carries no window labels. Entries are
            // appended, so several scope permissions add up instead of replacing one another.
            ScopeEntries& scope = table_.global_scopes[m->plugin];
            scope.allow.insert(scope.allow.end(), p.scope.allow.begin(), p.scope.allow.end());
            scope.deny.insert(scope.deny.end(), p.scope.deny.begin(), p.scope.deny.end());
        }
        return {};
    }

  private:
    // Returns a pointer into the caller's vector, or null for an unknown name. With two manifests
    // of the same name the first one wins.
    const PermissionManifest* find(const std::string& name) const {
        for (const auto& m : manifests_) {
            if (m.name == name) return &m;
        }
        return nullptr;
    }

    const std::vector<PermissionManifest>& manifests_;
    PermissionTable& table_;
};

// A grant with a remote context matches no call here, whatever its labels say. Labels are glob
// patterns, so a plain "main" matches just that window.
bool grant_matches(const Grant& g, const std::string& label) {
    if (g.context != ExecutionContext::local) return false;
    // Each window holds one web view, labelled like the window.
    auto matches = [&label](const std::vector<std::string>& patterns) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&label](const std::string& p) { return glob_match(p, label); });
    };
    // Either list suffices. An empty list matches nothing, so a grant with neither windows nor
    // webviews applies to no window.
    return matches(g.windows) || matches(g.webviews);
}

// Compares ASCII ranges directly, so the answer does not depend on the locale. A scheme has to
// begin with a letter; digits, '+', '-' and '.' are accepted after that.
bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The `url` argument of the opener's open_url, read as the command itself reads it.
Result<std::string> open_url_argument(const Json& args) {
    // The name given here appears in the error text. A missing url, one that is not a string, or
    // one holding a NUL character comes back as an argument error, not as an ACL refusal.
    return Args("open_url", args).str("url");
}

// Shared exit for ACL refusals: the caller gets one uniform message whatever the cause, and the
// log records the command at debug level.
Status refuse(std::string_view command) {
    log::get("tavro_lib::modules::capabilities")->debug("refused {}", command);
    return fail(acl_refusal(command));
}

}  // namespace

std::string acl_refusal(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command);
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy with one backtrack point: linear in practice, never exponential.
    size_t p = 0, t = 0;
    // Position of the last '*' seen in the pattern, and the text position up to which that star
    // has swallowed characters so far.
    size_t star = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_t = t;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and retries the pattern after it. With
            // "a*bc" on "abbc", the star first takes nothing, 'b' matches, then 'c' meets the
            // second 'b'; the retry starts at that second 'b' and reaches the end.
            p = star + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, so it matches only if nothing but stars was left in the pattern:
    // "ab*" matches "ab", "abc" does not.
    return p == pattern.size();
}

const std::vector<PermissionManifest>& permission_manifests() {
    // Initialised once, even with concurrent first calls, and alive until program exit, so callers
    // may keep the reference.
    static const std::vector<PermissionManifest> manifests = build_manifests();
    return manifests;
}

const Capability& app_capability() {
    static const Capability capability = build_app_capability();
    return capability;
}

// Builds one grant per capability and lets Resolver copy it under every command the references
// reach. The first bad reference ends the work and its error is returned without the partial
// table.
Result<PermissionTable> resolve_capabilities(const std::vector<PermissionManifest>& manifests,
                                             const std::vector<Capability>& capabilities) {
    PermissionTable table;
    Resolver resolver(manifests, table);
    for (const Capability& c : capabilities) {
        // The remote URL and scope id keep their defaults, so tables made here have no entries in
        // command_scopes.
        Grant grant;
        grant.context = c.local ? ExecutionContext::local : ExecutionContext::remote;
        grant.windows = c.windows;
        grant.webviews = c.webviews;
        for (const std::string& reference : c.permissions) {
            if (auto st = resolver.apply(reference, grant); !st) return st.take_error();
        }
    }
    return table;
}

PermissionTable build_permission_table() {
    auto table = resolve_capabilities(permission_manifests(), {app_capability()});
    // Constant data: a failure here is a build fault, caught by the tests.
    if (!table) {
        // The empty table makes judge_call refuse every plugin command, as none has an allow
        // entry. Plain commands do not consult the table and still work in the application's
        // windows.
        log::get("tavro_lib::modules::capabilities")->critical("{}", table.error());
        return {};
    }
    return std::move(table).value();
}

const PermissionTable& permission_table() {
    // The first call triggers the building of manifests and capability as well. Later calls return
    // the same object.
    static const PermissionTable table = build_permission_table();
    return table;
}

bool is_plugin_command(std::string_view command) {
    return command.starts_with(kPluginPrefix);
}

// Scans all manifests and builds a key per permission, so it costs more than a table lookup.
// "plugin:os|hostname" is known here although the application's capability does not grant it.
bool is_known_plugin_command(std::string_view command) {
    if (!is_plugin_command(command)) return false;
    for (const auto& m : permission_manifests()) {
        for (const auto& [id, p] : m.permissions) {
            if (p.command && command_key(m.plugin, *p.command) == command) return true;
        }
    }
    return false;
}

bool is_allowed_plugin_command(std::string_view command) {
    const auto& allowed = permission_table().allowed_commands;
    // The map is keyed by std::string, hence the copy. Window labels, denials and URL scopes are
    // not looked at, so judge_call may still refuse a command that gets true here.
    return allowed.find(std::string(command)) != allowed.end();
}

Status check_url_scope(const ScopeEntries& scope, const std::string& url) {
    auto refused = [&url]() -> Status {
        return fail(fmt::format("URL not allowed by the opener's scope: {}", url));
    };
    // Control characters have no place in a link and only confuse whatever handles it next.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) return refused();
    }
    const auto colon = url.find(':');
    // A leading colon would mean an empty scheme.
    if (colon == std::string::npos || colon == 0) return refused();
    for (size_t i = 0; i < colon; ++i) {
        // Keeps a colon further along from passing for the end of a scheme: in "//host:80" the
        // text before the colon starts with '/', so the URL is refused.
        if (!is_scheme_char(url[i], i == 0)) return refused();
    }
    // Schemes are case-insensitive ("HTTPS:" is "https:"); the rest is matched as written.
    std::string normalized = url;
    std::transform(normalized.begin(), normalized.begin() + colon, normalized.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    auto any_match = [&normalized](const std::vector<Json>& entries) {
        return std::any_of(entries.begin(), entries.end(), [&normalized](const Json& e) {
            // Entries that are not objects, or have no string under "url", are passed over and
            // neither allow nor deny anything.
            auto it = e.is_object() ? e.find("url") : e.end();
            return e.is_object() && it != e.end() && it->is_string() &&
                   glob_match(it->get_ref<const std::string&>(), normalized);
        });
    };
    // Deny is tried first so that a narrow denial can carve an exception out of a broad allow
    // pattern. A URL that fits neither list is refused.
    if (any_match(scope.deny)) return refused();
    if (any_match(scope.allow)) return {};
    return refused();
}

Status judge_call(const PermissionTable& table, const std::string& window_label,
                  bool top_level_app_document, const std::string& command, const Json& args) {
    // Iframes (the web preview) and pages navigated away from the app get nothing.
    if (!top_level_app_document) return refuse(command);

    if (!is_plugin_command(command)) {
        // Plain names are compared with the window list exactly, without globs, and are not
        // checked for existence here.
        const bool app_window = std::find(std::begin(kAppWindows), std::end(kAppWindows),
                                          window_label) != std::end(kAppWindows);
        return app_window ? Status{} : refuse(command);
    }

    // The pointers refer to grants inside the table, so they are valid only while the table lives
    // unchanged.
    auto matching = [&window_label](const std::vector<Grant>& grants) {
        std::vector<const Grant*> out;
        for (const Grant& g : grants) {
            if (grant_matches(g, window_label)) out.push_back(&g);
        }
        return out;
    };
    // A matching deny wins over any allow.
    if (auto d = table.denied_commands.find(command); d != table.denied_commands.end()) {
        // A denial for other windows does not count; the search then goes on to the allow entries.
        if (!matching(d->second).empty()) return refuse(command);
    }
    auto a = table.allowed_commands.find(command);
    if (a == table.allowed_commands.end()) return refuse(command);
    const auto grants = matching(a->second);
    if (grants.empty()) return refuse(command);

    if (command == kOpenUrlKey) {
        // Works on a copy, since the entries of single grants are merged in below and the shared
        // table must stay as it is.
        ScopeEntries scope;
        if (auto g = table.global_scopes.find("opener"); g != table.global_scopes.end()) {
            scope = g->second;
        }
        for (const Grant* grant : grants) {
            // Scopes tied to a grant add to the plugin's global scope, and only grants that match
            // this window contribute. An id without an entry is skipped.
            if (!grant->scope_id) continue;
            auto s = table.command_scopes.find(*grant->scope_id);
            if (s == table.command_scopes.end()) continue;
            scope.allow.insert(scope.allow.end(), s->second.allow.begin(), s->second.allow.end());
            scope.deny.insert(scope.deny.end(), s->second.deny.begin(), s->second.deny.end());
        }
        // Read after the grant check, so a window without a grant gets the ACL refusal whatever
        // its arguments are.
        auto url = open_url_argument(args);
        if (!url) return url.take_error();
        return check_url_scope(scope, *url);
    }
    return {};
}

Status check_command(const std::string& window_label, bool top_level_app_document,
                     const std::string& command, const Json& args) {
    return judge_call(permission_table(), window_label, top_level_app_document, command, args);
}

}  // namespace tavro::config
