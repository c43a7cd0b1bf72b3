/*
 * Builds the application's fixed configuration from constants and checks the few text inputs that
 * need parsing. Control enters at generate_context, which assembles the config, parses its
 * development URL and version string, then adds package data, the icon and permissions around the
 * caller's asset table. The parsers report bad text as a failed Result, so a mistyped constant
 * shows up when the context is built. Apart from the release settings, which are one shared
 * object, the builders return independent values that a caller may change freely.
 */
#include "config/app_config.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "config/build_settings.hpp"

namespace tavro::config {

// ---- parsing ----

std::string SemVer::text() const {
    std::string s = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

namespace {

// Accepts a whole string of decimal digits that fits in 64 bits. "0" passes, while "01", "", "-1"
// and "12x" fail: from_chars takes no minus sign for an unsigned type, reports overflow through
// ec, and leaves end short of the string's end when other characters follow.
bool parse_number(std::string_view s, uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view s) {
    if (s.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Catches "a..b" as well as a leading or trailing dot: for "a." the next start equals the
        // length, so the last part is empty.
        if (part.empty()) return false;
        for (char c : part) {
            // The cast matters because isalnum is undefined for negative char values, which
            // non-ASCII bytes can produce.
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    auto bad = [&] { return fail(fmt::format("invalid version: {}", text)); };
    SemVer v;
    std::string_view rest = text;
    // The build part is cut off before the pre-release because it may itself contain "-". In
    // "1.2.3+a-b" a search for the dash first would split inside the build text.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (!valid_identifiers(v.build)) return bad();
        rest = rest.substr(0, plus);
    }
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(rest.substr(dash + 1));
        if (!valid_identifiers(v.pre)) return bad();
        rest = rest.substr(0, dash);
    }
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return bad();
        if (!parse_number(rest.substr(0, dot), *parts[i])) return bad();
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

Result<Url> parse_url(std::string_view text) {
    auto bad = [&] { return fail(fmt::format("invalid URL: {}", text)); };
    size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return bad();
    Url u;
    u.text = std::string(text);
    for (char c : text.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return bad();
        }
        u.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view rest = text.substr(colon + 3);
    size_t slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (!u.path.empty() && u.path[0] != '/') u.path.insert(0, "/");
    // The last colon starts a port only if no "]" follows it. That keeps "[::1]" whole as a host,
    // while "[::1]:80" still gives port 80.
    if (size_t port_colon = authority.rfind(':');
        port_colon != std::string_view::npos && authority.find(']', port_colon) == authority.npos) {
        std::string_view port = authority.substr(port_colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The value is parsed as a wider type so that 65536 is refused here instead of wrapping to
        // 0 in the cast below. A colon with nothing after it is refused too.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() ||
            value > 65535) {
            return bad();
        }
        u.port = static_cast<uint16_t>(value);
        authority = authority.substr(0, port_colon);
    }
    // Runs after the port is removed, so ":80" alone counts as an empty host. User information
    // before an "@" is not accepted.
    if (authority.empty() || authority.find_first_of(" @") != std::string_view::npos) return bad();
    u.host = std::string(authority);
    return u;
}

// ---- policy ----

std::string ContentSecurityPolicy::text() const {
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
    }
    return out;
}

// Returns the first directive with exactly this name, or null. The pointer refers into the
// directives vector and is invalid once that vector grows or the policy is destroyed.
const CspDirective* ContentSecurityPolicy::find(std::string_view name) const {
    for (const auto& d : directives) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

// Works on its own copy of the policy, so the caller's stays unchanged. Hashes already listed are
// skipped, which makes a repeated call with the same hashes harmless.
ContentSecurityPolicy with_script_hashes(ContentSecurityPolicy policy,
                                         std::span<const std::string_view> hashes) {
    auto it = std::find_if(policy.directives.begin(), policy.directives.end(),
                           [](const CspDirective& d) { return d.name == "script-src"; });
    if (it == policy.directives.end()) {
        CspDirective script{"script-src", {}};
        // A browser ignores default-src for scripts once script-src exists, so its sources have to
        // be carried over or scripts allowed until now would be blocked. With neither directive
        // present, the new one holds the hashes alone.
        if (const CspDirective* def = policy.find("default-src")) script.sources = def->sources;
        policy.directives.push_back(std::move(script));
        // push_back may reallocate and invalidates the old end iterator, so the position is taken
        // again.
        it = policy.directives.end() - 1;
    }
    for (std::string_view h : hashes) {
        if (std::find(it->sources.begin(), it->sources.end(), h) == it->sources.end()) {
            it->sources.emplace_back(h);
        }
    }
    return policy;
}

// Fetch directives left out here fall back to default-src, but base-uri and form-action have no
// such fallback and must be listed to have any effect. The bridge origin is named separately in
// connect-src because it uses plain http, which "https:" does not cover.
ContentSecurityPolicy content_security_policy() {
    const std::string asset(kAssetOrigin);
    const std::string ipc(kIpcOrigin);
    return ContentSecurityPolicy{{
        {"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "asset:", asset, "blob:"}},
        {"media-src", {"'self'", "asset:", asset, "blob:"}},
        {"font-src", {"'self'", "data:"}},
        {"connect-src",
         {"'self'", "ipc:", ipc, "https:", "http://localhost:*", "http://127.0.0.1:*"}},
        {"frame-src", {"'self'", "http:", "https:", "asset:", asset}},
        {"worker-src", {"'self'", "blob:"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"form-action", {"'self'"}},
    }};
}

// ---- records ----

const ReleaseSettings& release_settings() {
    // Built on the first call and kept for the life of the program. The values are matched to the
    // fields by position and all fields are strings, so a swapped pair would still compile; keep
    // this order equal to the struct's.
    static const ReleaseSettings settings{
        build::kUpdateEndpoint, build::kUpdatePubkey,  build::kReleaseRepository,
        build::kRepositoryUrl,  build::kReleaseApiUrl, build::kWebsiteUrl,
        build::kFeedbackUrl,
    };
    return settings;
}

// Many assignments restate the struct's defaults. The switches that differ are transparent,
// visible, decorations and shadow.
WindowConfig main_window_config() {
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.drag_drop_enabled = true;
    w.center = false;
    w.width = 800;
    w.height = 600;
    w.min_width = 420;
    w.min_height = 280;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.title = "Tavro";
    w.fullscreen = false;
    w.focus = true;
    w.focusable = true;
    // The page draws its own frame and shows the window once it has painted.
    w.transparent = true;
    w.maximized = false;
    w.visible = false;
    w.decorations = false;
    w.shadow = false;
    w.zoom_hotkeys_enabled = false;
    w.browser_extensions_enabled = false;
    w.use_https_scheme = false;
    w.javascript_disabled = false;
    w.scroll_bar_style = ScrollBarStyle::Default;
    return w;
}

Json plugin_settings() {
    const ReleaseSettings& r = release_settings();
    // An unset feed leaves the updater without endpoints; the update check reports that.
    Json endpoints = Json::array();
    // Without this test an unset feed would put an empty string in the list. The key is written
    // either way.
    if (!r.update_endpoint.empty()) endpoints.push_back(r.update_endpoint);
    Json plugins = Json::object();
    plugins["updater"] = Json{{"endpoints", std::move(endpoints)}, {"pubkey", r.update_pubkey}};
    return plugins;
}

AppConfig app_config() {
    AppConfig c;
    c.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
    // generate_context parses this address, so it must stay a full URL with scheme and host.
    c.build = {"http://localhost:1420/", "../dist"};
    c.windows.push_back(main_window_config());
    c.security.csp = content_security_policy();
    c.security.freeze_prototype = false;
    c.security.add_script_hashes_to_csp = true;
    c.security.asset_scope = {"**"};
    c.security.pattern = SecurityPattern::Plain;
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    c.bundle.macos_minimum_system_version = "10.13";
    c.bundle.ios_minimum_system_version = "14.0";
    c.bundle.rpm_release = "1";
    // Window size, then the app and the applications folder positions. The two sit level and
    // evenly spaced: 180 from the left edge, and 660 - 480 = 180 from the right.
    c.bundle.dmg = {660, 400, {180, 170}, {480, 170}};
    c.plugins = plugin_settings();
    return c;
}

PackageInfo package_info() {
    PackageInfo p;
    p.name = std::string(kProductName);
    // generate_context replaces this with the parsed kVersion, but a direct caller gets this
    // literal, so change both together.
    p.version = SemVer{0, 9, 0, {}, {}};
    p.description = "Tavro \u2014 an AI-native terminal emulator";
    p.authors = "The Tavro developers";
    p.crate_name = std::string(kProductName);
    return p;
}

namespace {

// Projects the point onto the line through both ends and clamps the position to the segment, which
// gives strokes round ends. From (8,5) to the segment (8,9)-(15,16), t is -28/98, clamped to 0, so
// the distance is 4. The ends must differ, since the squared length is the divisor.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// Clamps the point to the inner square and compares the distance moved with the radius, so only
// corners are rounded. With size 32 and radius 7, (0.125, 0.125) moves to (7, 7), a squared
// distance of about 94.5 against 49, and is outside. The radius may be at most half the size, as
// clamp needs ordered bounds.
bool inside_rounded_square(double x, double y, double size, double radius) {
    double cx = std::clamp(x, radius, size - radius);
    double cy = std::clamp(y, radius, size - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

}  // namespace

WindowIcon default_window_icon() {
    // A prompt mark on a warm rounded square, drawn with 4×4 supersampling.
    constexpr uint32_t kSize = 32;
    constexpr int kSamples = 4;
    WindowIcon icon{kSize, kSize, std::vector<uint8_t>(kSize * kSize * 4)};
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            double cover = 0, mark = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid inside the pixel, at offsets
                    // 0.125, 0.375, 0.625 and 0.875.
                    double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
                    if (!inside_rounded_square(px, py, kSize, 7)) continue;
                    cover += 1;
                    // Two strokes meeting at (15,16), each reaching 1.9 to either side of its
                    // line.
                    bool chevron = segment_distance(px, py, 8, 9, 15, 16) < 1.9 ||
                                   segment_distance(px, py, 15, 16, 8, 23) < 1.9;
                    bool underscore = px >= 17 && px <= 25 && py >= 21.2 && py <= 24.8;
                    if (chevron || underscore) mark += 1;
                }
            }
            const double n = kSamples * kSamples;
            // Runs from 0 in the top row to exactly 1 in the bottom row.
            double t = y / double(kSize - 1);
            // Amber at the top to orange at the bottom, the mark in near-white.
            double r = 245 + (234 - 245) * t, g = 158 + (88 - 158) * t, b = 11 + (12 - 11) * t;
            // The mark's share is taken of the covered samples, not of all 16, so edge pixels keep
            // their full colour and only alpha carries the coverage. Pixels with no coverage would
            // otherwise divide by zero.
            double m = cover > 0 ? mark / cover : 0;
            uint8_t* p = &icon.rgba[(y * kSize + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(r + (255 - r) * m));
            p[1] = static_cast<uint8_t>(std::lround(g + (250 - g) * m));
            p[2] = static_cast<uint8_t>(std::lround(b + (240 - b) * m));
            // Half coverage, 8 of 16 samples, gives 127.5, which lround turns into 128.
            p[3] = static_cast<uint8_t>(std::lround(255 * cover / n));
        }
    }
    return icon;
}

Result<Context> generate_context(const AssetTable& assets) {
    Context ctx;
    ctx.config = app_config();
    // Parsed only as a check; the context keeps the address as text in its config.
    auto dev_url = parse_url(ctx.config.build.dev_url);
    if (!dev_url) return dev_url.take_error();
    auto version = parse_semver(ctx.config.identity.version);
    if (!version) return version.take_error();
    ctx.package = package_info();
    ctx.package.version = *version;
    ctx.default_window_icon = default_window_icon();
    ctx.permissions = build_permission_table();
    // Only the address is stored, so the table must outlive the context and every copy of it.
    ctx.assets = &assets;
    // A separate copy: changing the pattern in the config afterwards does not change this one.
    ctx.pattern = ctx.config.security.pattern;
    return ctx;
}

}  // namespace tavro::config
