#include "shell/assets.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/logging.hpp"
#include "config/asset_gen/generator.hpp"
#include "config/asset_table.hpp"
#include "test_util.hpp"

namespace tavro::test {
const config::AssetTable& fixture_assets();
}

namespace tavro::shell {
namespace {

namespace fs = std::filesystem;
const fs::path kFixture = fs::path(TAVRO_FIXTURES) / "assets";

std::string fixture(const std::string& key) {
    return test::read_file(kFixture / key.substr(1));
}

ServedAsset serve(std::string_view path) {
    auto served = serve_asset_from(test::fixture_assets(), path);
    EXPECT_TRUE(served.ok()) << path << ": " << served.error();
    return served.ok() ? std::move(served).value() : ServedAsset{};
}

const std::string* header(const ServedAsset& a, const std::string& name) {
    for (const auto& [n, v] : a.headers) {
        if (n == name) return &v;
    }
    return nullptr;
}

TEST(ServeAsset, LookupFallbacks) {
    struct Case {
        const char* request;
        const char* served_key;
        const char* mime;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/settings", "/settings.html", "text/html"},
        {"/settings.html?lang=en", "/settings.html", "text/html"},
        {"/nested/", "/nested/index.html", "text/html"},
        {"/nested", "/nested/index.html", "text/html"},
        {"/missing", "/index.html", "text/html"},
        {"/assets/missing-AbCdEf12.js", "/index.html", "text/html"},
        {"/assets/main-Bq6J4vN_.js", "/assets/main-Bq6J4vN_.js", "text/javascript"},
        {"/assets/main%2DBq6J4vN_.js#top", "/assets/main-Bq6J4vN_.js", "text/javascript"},
        {"/assets/updater-9xKc2-Lm.css", "/assets/updater-9xKc2-Lm.css", "text/css"},
        {"/assets/inter-latin-Dk3mQ9xA.woff2", "/assets/inter-latin-Dk3mQ9xA.woff2", "font/woff2"},
        {"/logo.png", "/logo.png", "image/png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        ServedAsset a = serve(c.request);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.mime, c.mime);
        EXPECT_EQ(*a.body, fixture(c.served_key));
        // Only pages carry a policy.
        EXPECT_EQ(header(a, "Content-Security-Policy") != nullptr, a.mime == "text/html");
    }
}

TEST(ServeAsset, DecompressesEachFileOnce) {
    // Anyone may ask for the pages over and over: every answer shares one decompressed copy.
    ServedAsset first = serve("/assets/main-Bq6J4vN_.js");
    ServedAsset again = serve("/assets/main%2DBq6J4vN_.js");
    ASSERT_NE(first.body, nullptr);
    EXPECT_EQ(first.body.get(), again.body.get());
    EXPECT_NE(serve("/").body.get(), first.body.get());
}

TEST(ServeAsset, FallbacksWriteDebugRecords) {
    auto logger = log::get("tavro_lib::shell::assets");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%l %v");
    logger->sinks().push_back(sink);
    auto level = logger->level();
    logger->set_level(spdlog::level::debug);

    serve("/assets/gone.js");
    serve("/settings");

    logger->set_level(level);
    logger->sinks().pop_back();
    std::vector<std::string> records = sink->last_formatted();
    for (auto& r : records) r.erase(r.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  "debug Asset `assets/gone.js` not found; fallback to assets/gone.js.html",
                  "debug Asset `assets/gone.js` not found; fallback to assets/gone.js/index.html",
                  "debug Asset `assets/gone.js` not found; fallback to index.html",
                  "debug Asset `settings` not found; fallback to settings.html",
              }));
}

TEST(ServeAsset, TableWithoutIndexFails) {
    config::AssetTable empty;
    auto served = serve_asset_from(empty, "/missing");
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "asset not found: missing");
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, sep);) out.push_back(part);
    return out;
}

// The sources of one directive of a policy text.
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive) {
    for (std::string d : split(policy, ';')) {
        d.erase(0, d.find_first_not_of(' '));
        auto words = split(d, ' ');
        if (!words.empty() && words[0] == directive) return {words.begin() + 1, words.end()};
    }
    return {};
}

TEST(ServeAsset, PagePolicyHoldsEveryScriptHash) {
    std::vector<std::string> expected_hashes;
    for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
        if (e.path().extension() == ".js" && e.path().parent_path().filename() != "test") {
            expected_hashes.push_back(asset_gen::csp_sha256(test::read_file(e.path())));
        }
    }
    ASSERT_EQ(expected_hashes.size(), 3u);
    std::string html = fixture("/index.html");
    size_t start = html.find("<script>") + 8;
    std::string inline_hash =
        asset_gen::csp_sha256(html.substr(start, html.find("</script>", start) - start));

    for (const char* page : {"/", "/settings"}) {
        SCOPED_TRACE(page);
        ServedAsset a = serve(page);
        const std::string* policy = header(a, "Content-Security-Policy");
        ASSERT_NE(policy, nullptr);
        auto script_src = sources_of(*policy, "script-src");
        ASSERT_EQ(script_src.size(), 2 + expected_hashes.size() + 1);
        EXPECT_EQ(script_src[0], "'self'");
        EXPECT_EQ(script_src[1], "'wasm-unsafe-eval'");
        for (const auto& h : expected_hashes) {
            EXPECT_NE(std::find(script_src.begin(), script_src.end(), h), script_src.end()) << h;
        }
        EXPECT_EQ(script_src.back(), inline_hash);

        // Without the hashes the header is the stored policy, directive by directive.
        std::string rest = *policy;
        for (size_t i = 2; i < script_src.size(); ++i) {
            rest.erase(rest.find(" " + script_src[i]), script_src[i].size() + 1);
        }
        EXPECT_EQ(rest,
                  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                  "style-src 'self' 'unsafe-inline'; "
                  "img-src 'self' data: asset: https://asset.localhost blob:; "
                  "media-src 'self' asset: https://asset.localhost blob:; font-src 'self' data:; "
                  "connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* "
                  "http://127.0.0.1:*; "
                  "frame-src 'self' http: https: asset: https://asset.localhost; "
                  "worker-src 'self' blob:; object-src 'none'; base-uri 'self'; "
                  "form-action 'self'");
    }

    // A page without inline scripts gets the global hashes only.
    ServedAsset nested = serve("/nested/");
    const std::string* policy = header(nested, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(sources_of(*policy, "script-src").size(), 2 + expected_hashes.size());
}

TEST(ServeAsset, TestRunFilesAreNeverServed) {
    // Not found, and no page stands in for it either.
    for (const char* request :
         {"/assets/test/hooks-Qm3x7Tz1.js", "/assets/test/hooks-Qm3x7Tz1",
          "/assets/%74est/hooks-Qm3x7Tz1.js", "//assets/test/hooks-Qm3x7Tz1.js"}) {
        SCOPED_TRACE(request);
        auto refused = serve_asset_from(test::fixture_assets(), request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().rfind("asset not found: ", 0), 0u) << refused.error();
    }
}

// The front end the build embedded: its pages load nothing of the test runs at start.
TEST(ServeAsset, EmbeddedPagesReferenceNoTestRunFile) {
    for (const char* page : {"/index.html", "/settings.html"}) {
        SCOPED_TRACE(page);
        auto html = config::embedded_assets().get(page);
        if (!html) continue;  // the fixture pages of a build without the front end
        EXPECT_EQ(html->find("/test/"), std::string::npos) << *html;
        EXPECT_EQ(html->find("test-hook"), std::string::npos) << *html;
        auto a = serve_asset(page);
        ASSERT_TRUE(a.has_value());
        ASSERT_EQ(a->headers.size(), 2u);
        EXPECT_EQ(a->headers[1], (std::pair<std::string, std::string>{"X-Frame-Options", "DENY"}));
    }
    // The executable carries no file of the test runs at all.
    for (const auto& e : config::embedded_assets().assets) {
        EXPECT_FALSE(config::is_test_asset(e.key)) << e.key;
        EXPECT_EQ(e.key.find("test-hook"), std::string::npos) << e.key;
    }
}

TEST(ServeAsset, EmbeddedTableServesTheMainPage) {
    // Whatever front end the build embedded, the origin itself serves a page with a policy.
    auto a = serve_asset("/");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->mime, "text/html");
    EXPECT_NE(a->body->find("<html"), std::string::npos);
    EXPECT_EQ(a->headers.size(), 2u);
}

TEST(AssetMimeType, ByExtensionThenContent) {
    struct Case {
        const char* key;
        std::string bytes;
        const char* mime;
    };
    const Case cases[] = {
        {"/a.html", "", "text/html"},
        {"/a.mjs", "", "text/javascript"},
        {"/a.CSS", "", "text/css"},
        {"/a.bin", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {"/a", "wOF2rest", "font/woff2"},
        {"/a.woff", "wOFFrest", "font/woff"},
        {"/a.svg", "  <svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
        {"/a.json", "{}", "application/json"},
        {"/a.dir/noext", "plain", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset_mime_type(c.key, c.bytes), c.mime) << c.key;
    }
}

}  // namespace
}  // namespace tavro::shell
