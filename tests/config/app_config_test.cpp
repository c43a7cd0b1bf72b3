/*
 * Checks the built-in configuration and the small parsers around it by comparing their results
 * with values written out by hand. The first tests take what app_config(), package_info() and
 * content_security_policy() return and compare it field by field or as whole text. The context
 * test then passes an asset table to generate_context() and checks that the same configuration,
 * package data and icon arrive in one object. The last two feed good and bad strings to
 * parse_semver() and parse_url(). A deliberate change to a configured value has to be made here as
 * well.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

namespace tavro::config {
namespace {

// The stored policy, written out independently of the code that builds it.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: asset: https://asset.localhost blob:; "
    "media-src 'self' asset: https://asset.localhost blob:; font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:*; "
    "frame-src 'self' http: https: asset: https://asset.localhost; worker-src 'self' blob:; "
    "object-src 'none'; base-uri 'self'; form-action 'self'";

TEST(AppConfig, IdentityAndMainWindow) {
    AppConfig c = app_config();
    EXPECT_EQ(c.identity.product_name, "tavro");
    EXPECT_EQ(c.identity.version, "0.9.0");
    EXPECT_EQ(c.identity.identifier, "app.tavro.desktop");
    EXPECT_EQ(c.build.dev_url, "http://localhost:1420/");
    EXPECT_EQ(c.build.frontend_dist, "../dist");

    // An assertion and not an expectation, because windows[0] is read next and an empty list has
    // no such element.
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Tavro");
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_EQ(w.min_width, 420);
    EXPECT_EQ(w.min_height, 280);
    // An unset optional means no upper limit, which is different from a limit of 0.
    EXPECT_FALSE(w.max_width.has_value());
    // Hidden and frameless: the page draws its own title bar and shows the window itself.
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.shadow);
    EXPECT_TRUE(w.focus);
    EXPECT_TRUE(w.resizable);
    EXPECT_TRUE(w.drag_drop_enabled);
    EXPECT_FALSE(w.center);
    EXPECT_FALSE(w.x.has_value());
    EXPECT_FALSE(w.theme.has_value());
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_FALSE(w.use_https_scheme);
    EXPECT_FALSE(w.user_agent.has_value());
}

TEST(AppConfig, SecurityPolicy) {
    AppConfig c = app_config();
    // The comparison is on the finished text, so the order of directives and of the sources inside
    // each one counts too.
    EXPECT_EQ(c.security.csp.text(), kPolicy);
    EXPECT_FALSE(c.security.dev_csp.has_value());
    EXPECT_FALSE(c.security.freeze_prototype);
    EXPECT_TRUE(c.security.add_script_hashes_to_csp);
    EXPECT_EQ(c.security.asset_scope, std::vector<std::string>{"**"});
    EXPECT_EQ(c.security.pattern, SecurityPattern::Plain);
    EXPECT_TRUE(c.security.capabilities.empty());
    EXPECT_TRUE(c.security.headers.empty());
    // No inline scripts and no plugin objects unless a hash is added when a page is served.
    const CspDirective* script = c.security.csp.find("script-src");
    // Stops the test when the directive is missing, since the next line reads through the pointer.
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->sources, (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'"}));
}

TEST(AppConfig, ScriptHashesGoToScriptSrcOnly) {
    // The third hash repeats the first, so the expected policy shows that a hash is added once
    // only and that the order of first appearance is kept.
    const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='", "'sha256-AAA='"};
    ContentSecurityPolicy p = with_script_hashes(content_security_policy(), hashes);
    std::string expected = kPolicy;
    // 18 is the length of 'wasm-unsafe-eval' with its two quotes. The source is replaced by itself
    // plus the two hashes, and the rest of the policy must stay as it was.
    expected.replace(expected.find("'wasm-unsafe-eval'"), 18,
                     "'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='");
    EXPECT_EQ(p.text(), expected);

    // A policy without script-src gets one that starts from default-src.
    ContentSecurityPolicy bare{{{"default-src", {"'self'"}}, {"object-src", {"'none'"}}}};
    // The new directive goes at the end and takes over 'self' from default-src. Starting it from
    // nothing would block the scripts that default-src had allowed until then.
    EXPECT_EQ(with_script_hashes(bare, std::span(hashes, 1)).text(),
              "default-src 'self'; object-src 'none'; script-src 'self' 'sha256-AAA='");
}

TEST(AppConfig, PackageBundleAndPlugins) {
    PackageInfo p = package_info();
    EXPECT_EQ(p.name, "tavro");
    EXPECT_EQ(p.crate_name, "tavro");
    EXPECT_EQ(p.version, (SemVer{0, 9, 0, {}, {}}));
    EXPECT_EQ(p.description, "Tavro \xE2\x80\x94 an AI-native terminal emulator");
    // The size is in bytes: the dash takes three in UTF-8, so 38 characters give 40.
    EXPECT_EQ(p.description.size(), 40u);
    EXPECT_FALSE(p.authors.empty());

    AppConfig c = app_config();
    EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns",
                                                        "icons/icon.ico"}));
    EXPECT_EQ(c.bundle.macos_minimum_system_version, "10.13");
    EXPECT_EQ(c.bundle.ios_minimum_system_version, "14.0");
    EXPECT_EQ(c.bundle.rpm_release, "1");
    EXPECT_EQ(c.bundle.dmg.window_width, 660u);
    EXPECT_EQ(c.bundle.dmg.applications_folder_position, (std::pair<uint32_t, uint32_t>{480, 170}));

    // Only the updater has settings; its feed and key are build settings.
    ASSERT_EQ(c.plugins.size(), 1u);
    const Json& updater = c.plugins.at("updater");
    const ReleaseSettings& r = release_settings();
    Json endpoints = Json::array();
    // Without a configured endpoint the expected value is an empty array, not an array holding an
    // empty string.
    if (!r.update_endpoint.empty()) {
        endpoints.push_back(r.update_endpoint);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.update_endpoint.rfind("https://", 0), 0u);
    }
    EXPECT_EQ(updater.at("endpoints"), endpoints);
    EXPECT_EQ(updater.at("pubkey"), r.update_pubkey);
    // With both known keys found above, a size of 2 means that no other setting is there.
    EXPECT_EQ(updater.size(), 2u);
}

TEST(AppConfig, ContextCarriesEverything) {
    AssetTable empty;
    auto ctx = generate_context(empty);
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    // The context keeps the address of the caller's table and not a copy, so the table has to
    // outlive the context.
    EXPECT_EQ(ctx->assets, &empty);
    EXPECT_EQ(ctx->config.identity.identifier, "app.tavro.desktop");
    EXPECT_EQ(ctx->package.version.text(), "0.9.0");
    EXPECT_EQ(ctx->pattern, SecurityPattern::Plain);
    EXPECT_TRUE(ctx->permissions.allowed_commands.count("plugin:window|close"));
    EXPECT_EQ(ctx->default_window_icon.width, 32u);
    EXPECT_EQ(ctx->default_window_icon.height, 32u);
    // 32 x 32 pixels of four bytes each make 4096. The check comes first because the lines below
    // index into the buffer.
    ASSERT_EQ(ctx->default_window_icon.rgba.size(), 4096u);
    // Transparent corners, an opaque middle.
    EXPECT_EQ(ctx->default_window_icon.rgba[3], 0);
    // Row 16, column 16 is pixel 528; its bytes start at 2112, and the fourth of them, 2115, is
    // the alpha value.
    EXPECT_EQ(ctx->default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(SemVerParse, Cases) {
    struct Case {
        const char* text;
        bool ok;
        SemVer value;
    };
    // The refused texts have too few or too many parts, a leading zero, a letter in a number, or
    // an empty identifier after the dash or between dots.
    const Case cases[] = {
        {"0.9.0", true, {0, 9, 0, {}, {}}},
        {"1.22.333", true, {1, 22, 333, {}, {}}},
        {"1.0.0-beta.2+build.7", true, {1, 0, 0, "beta.2", "build.7"}},
        {"1.0", false, {}},
        {"1.0.0.0", false, {}},
        {"01.0.0", false, {}},
        {"1.0.x", false, {}},
        {"1.0.0-", false, {}},
        {"1.0.0-a..b", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_semver(c.text);
        // Asserted before the branch, so that neither the value nor the error is read from a
        // result that lacks it.
        ASSERT_EQ(v.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*v, c.value);
            // Writing the parsed value back must give the same text, so no part may be lost or
            // reordered.
            EXPECT_EQ(v->text(), c.text);
        } else {
            EXPECT_EQ(v.error(), std::string("invalid version: ") + c.text);
        }
    }
}

TEST(UrlParse, Cases) {
    auto dev = parse_url("http://localhost:1420/");
    ASSERT_TRUE(dev.ok());
    EXPECT_EQ(dev->scheme, "http");
    EXPECT_EQ(dev->host, "localhost");
    EXPECT_EQ(dev->port, 1420);
    EXPECT_EQ(dev->path, "/");

    // The scheme comes back in lower case, a missing port stays unset instead of becoming the
    // scheme's default, and a query straight after the host gets a "/" in front.
    auto plain = parse_url("HTTPS://example.invalid?x=1");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->scheme, "https");
    EXPECT_FALSE(plain->port.has_value());
    EXPECT_EQ(plain->path, "/?x=1");

    // Refused are a missing or empty scheme, an empty host, a port above 65535, a colon without a
    // port, and user information before the host.
    for (const char* bad : {"localhost:1420", "http://", "http://host:99999/", "http://host:/",
                            "://host/", "http://user@host/"}) {
        EXPECT_FALSE(parse_url(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace tavro::config
