#pragma once
// The compiled-in application context: identity, the main window, the security policy,
// packaging, plugin settings and package information. The program reads no configuration file
// of its own; everything here is fixed at build time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "config/asset_table.hpp"
#include "config/capabilities.hpp"

namespace tavro::config {

inline constexpr std::string_view kProductName = "tavro";
inline constexpr std::string_view kVersion = "0.9.0";
inline constexpr std::string_view kIdentifier = "app.tavro.desktop";

// The window shell's asset scheme origin and command-bridge origin, as the policy names them.
inline constexpr std::string_view kAssetOrigin = "https://asset.localhost";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre;    // pre-release identifiers without the "-"
    std::string build;  // build metadata without the "+"
    std::string text() const;
    bool operator==(const SemVer&) const = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]", numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

struct Url {
    std::string scheme;  // lower case
    std::string host;
    std::optional<uint16_t> port;
    std::string path;  // "/" at least
    std::string text;  // as given
};

// An absolute "scheme://host[:port][/path]" address.
Result<Url> parse_url(std::string_view text);

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the app's own folders
};

// Used only by development and packaging tools; the running program never contacts these.
struct BuildSettings {
    std::string dev_url;
    std::string frontend_dist;
};

enum class WindowTheme { Light, Dark };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// One window of the window list, in the order the window shell's record declares its settings.
struct WindowConfig {
    std::string label;
    std::string url;  // a page of the app's own origin
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    // Applied by the setup step together with its handlers.
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<std::pair<double, double>> prevent_overflow_margin;  // keep-on-screen limit
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<WindowTheme> theme;  // unset: follows the system
    bool shadow = true;
    std::optional<Json> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::string> background_color;
    bool javascript_disabled = false;
    std::optional<std::string> data_directory;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    // Settings that serve other operating systems, at plain values.
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::pair<double, double>> traffic_light_position;
    std::optional<std::string> data_store_identifier;
    std::optional<std::string> additional_browser_args;
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

struct ContentSecurityPolicy {
    std::vector<CspDirective> directives;  // in stored order

    // "name src src; name src ..." (directives joined by "; ").
    std::string text() const;
    const CspDirective* find(std::string_view name) const;
};

// The policy with `hashes` appended to script-src; a policy without script-src gets one that
// starts from default-src, so adding hashes never loosens what scripts may load.
ContentSecurityPolicy with_script_hashes(ContentSecurityPolicy policy,
                                         std::span<const std::string_view> hashes);

// How pages reach the command bridge: directly, or through an isolation frame.
enum class SecurityPattern { Plain, Isolation };

struct SecurityConfig {
    ContentSecurityPolicy csp;
    std::optional<ContentSecurityPolicy> dev_csp;
    bool freeze_prototype = false;
    // The window shell adds the asset table's script hashes to every page it serves.
    bool add_script_hashes_to_csp = true;
    std::vector<std::string> asset_scope;  // glob patterns of local files the asset scheme serves
    SecurityPattern pattern = SecurityPattern::Plain;
    std::vector<std::string> capabilities;  // empty: compiled into the permission table instead
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
};

struct DmgLayout {
    uint32_t window_width = 0;
    uint32_t window_height = 0;
    std::pair<uint32_t, uint32_t> app_position;
    std::pair<uint32_t, uint32_t> applications_folder_position;
};

struct BundleConfig {
    std::vector<std::string> icons;
    std::string macos_minimum_system_version;
    std::string ios_minimum_system_version;
    std::string rpm_release;
    DmgLayout dmg;
};

// Release and contact addresses. They are build settings (CMake cache variables), empty unless
// the maker supplies them; nothing shown or called names a real host by default.
struct ReleaseSettings {
    std::string update_endpoint;     // HTTPS address of the update feed (latest.json)
    std::string update_pubkey;       // Base64 of the minisign public-key file
    std::string release_repository;  // "owner/name" of the source repository
    std::string repository_url;      // web address of the source repository
    std::string release_api_url;  // address answering the latest release (tag_name, body, html_url)
    std::string website_url;
    std::string feedback_url;  // the feedback form
};

const ReleaseSettings& release_settings();

struct AppConfig {
    Identity identity;
    BuildSettings build;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BundleConfig bundle;
    // Plugin name → its settings; only "updater" has any.
    Json plugins = Json::object();
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string description;
    std::string authors;
    std::string crate_name;  // package name
};

// Raw RGBA pixels, 4 bytes per pixel.
struct WindowIcon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct Context {
    AppConfig config;
    const AssetTable* assets = nullptr;  // static data, never freed
    WindowIcon default_window_icon;
    PackageInfo package;
    PermissionTable permissions;
    SecurityPattern pattern = SecurityPattern::Plain;
};

// Each of these builds its value afresh.
AppConfig app_config();
WindowConfig main_window_config();
ContentSecurityPolicy content_security_policy();
PackageInfo package_info();
WindowIcon default_window_icon();
Json plugin_settings();

// The whole application context around the given asset table. Fails only if a constant input
// does not parse, which start-up treats as fatal.
Result<Context> generate_context(const AssetTable& assets);

}  // namespace tavro::config
