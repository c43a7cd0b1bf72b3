#pragma once
// Which window-shell and plugin commands a page may call.
//
// The permission manifests of the shell and its plugins are data: each names its commands'
// allow/deny permissions and a default set. The application's one capability picks from them;
// resolving it gives the permission table that the transports consult for every call.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::config {

// Prefix of the window shell's and plugins' commands: "plugin:<plugin>|<command>".
inline constexpr std::string_view kPluginPrefix = "plugin:";

// The refusal every unauthorized call gets: "Command <key> not allowed by ACL".
std::string acl_refusal(std::string_view command);

// ---- manifests ----

// Allowed and denied entries of a scope: JSON objects, e.g. {"url": "https://*"}.
struct ScopeEntries {
    std::vector<Json> allow;
    std::vector<Json> deny;
    bool operator==(const ScopeEntries&) const = default;
};

struct Permission {
    std::string identifier;  // "allow-start-dragging", "deny-close", "allow-default-urls"
    std::optional<std::string> command;  // snake case; none for a scope-only permission
    bool deny = false;
    ScopeEntries scope;
};

struct PermissionManifest {
    std::string name;    // "core:window", "opener", "core" (the core holds only a default set)
    std::string plugin;  // the plugin name in command keys ("window", "opener"); empty for "core"
    std::map<std::string, Permission> permissions;
    // Members in order: local identifiers ("allow-close") or qualified ones ("core:path:default").
    std::vector<std::string> default_set;
};

// The manifests of the window shell's parts and of its plugins (19), built once.
const std::vector<PermissionManifest>& permission_manifests();

struct Capability {
    std::string identifier;
    std::string description;
    bool local = true;                 // pages of the application's own origin
    std::vector<std::string> windows;  // window-label glob patterns
    std::vector<std::string> webviews;
    std::vector<std::string>
        permissions;  // qualified identifiers ("core:default", "opener:default")
};

// The application's capability: windows "main" and "settings", local pages.
const Capability& app_capability();

// ---- permission table ----

enum class ExecutionContext { local, remote };

struct Grant {
    ExecutionContext context = ExecutionContext::local;
    std::string remote_url;             // URL pattern of a remote grant
    std::vector<std::string> windows;   // glob patterns
    std::vector<std::string> webviews;  // glob patterns
    std::optional<uint64_t> scope_id;   // key into PermissionTable::command_scopes
    bool operator==(const Grant&) const = default;
};

struct PermissionTable {
    std::map<std::string, std::vector<Grant>> allowed_commands;  // command key -> grants
    std::map<std::string, std::vector<Grant>> denied_commands;
    std::map<uint64_t, ScopeEntries> command_scopes;
    std::map<std::string, ScopeEntries> global_scopes;  // plugin name -> scope
};

// Resolves capabilities against manifests. Fails on a permission or set that no manifest has.
Result<PermissionTable> resolve_capabilities(const std::vector<PermissionManifest>& manifests,
                                             const std::vector<Capability>& capabilities);

// The application's table (app_capability() resolved), built once; a fresh copy for the
// application context comes from build_permission_table().
const PermissionTable& permission_table();
PermissionTable build_permission_table();

// ---- judging a call ----

// Judges one call of a page against `table`.
// - `window_label`: the calling window; `top_level_app_document`: the page is the top-level
//   document of the application's own origin (never an iframe or a page navigated elsewhere).
// - "plugin:..." keys need a matching grant and no matching deny; the opener's `open_url` also
//   needs its `url` argument inside the opener's scope.
// - Plain names (the application's own commands) are answered for "main" and "settings" only.
Status judge_call(const PermissionTable& table, const std::string& window_label,
                  bool top_level_app_document, const std::string& command, const Json& args);

// judge_call() against the application's table: the transports call it before routing.
Status check_command(const std::string& window_label, bool top_level_app_document,
                     const std::string& command, const Json& args);

// The opener's URL check against a scope whose entries carry "url" glob patterns. The scheme is
// compared without regard to case; a text with control characters or without a scheme fails.
Status check_url_scope(const ScopeEntries& scope, const std::string& url);

bool is_plugin_command(std::string_view command);
// A key some manifest has a permission for (callable or not).
bool is_known_plugin_command(std::string_view command);
// A key the application's table grants to some window.
bool is_allowed_plugin_command(std::string_view command);

// Glob match: '*' any run of characters ('/' included), '?' any one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tavro::config
