/*
 * Tests the way from a folder of web files to a table that can be looked up, starting with the
 * hash beneath it. SipHash is checked against fixed vectors and against libcrypto, then the
 * perfect hash built on generated keys, then the finding and hashing of inline scripts. The
 * generator tests read the fixture folder, build a table from it and compare it with files
 * collected separately by fixture_files(). The same expectations are then applied to the table
 * compiled into the program. The last test gives damaged streams to the decompressor.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/asset_gen/generator.hpp"
#include "config/asset_table.hpp"
#include "config/siphash.hpp"
#include "test_util.hpp"

namespace tavro::test {
// Declared by hand, so the name, namespace and return type must match the definition that is
// linked in.
const config::AssetTable& fixture_assets();
}

namespace tavro::config {
namespace {

namespace fs = std::filesystem;
using asset_gen::build_phf;
using asset_gen::csp_sha256;
using asset_gen::inline_scripts;

const fs::path kFixture = fs::path(TAVRO_FIXTURES) / "assets";

// The reference key 00 01 .. 0f and the message 00 01 .. n-1.
constexpr uint64_t kRefK0 = 0x0706050403020100ULL;
// Each half of the key is read with its lowest byte first: here 08 is the lowest byte and 0f the
// highest.
constexpr uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// Byte i has the value i, which holds up to 256 bytes; the longest message used here has 63.
std::string ref_message(size_t n) {
    std::string m;
    for (size_t i = 0; i < n; ++i) m += static_cast<char>(i);
    return m;
}

// Output bytes in hex as the reference vectors list them (each word little-endian).
std::string le_hex(uint64_t w) {
    // Shifting by 8 * i takes the lowest byte first, so 0x0102030405060708 becomes
    // "0807060504030201". Two digits per byte keep leading zeros.
    std::string s;
    for (int i = 0; i < 8; ++i) s += fmt::format("{:02X}", (w >> (8 * i)) & 0xff);
    return s;
}

TEST(SipHash, PublishedSipHash24Vectors) {
    EXPECT_EQ(siphash64(2, 4, kRefK0, kRefK1, ""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash64(2, 4, kRefK0, kRefK1, ref_message(15)), 0xa129ca6149be45e5ULL);
    Hash128 h = siphash128(2, 4, kRefK0, kRefK1, "");
    // The 16 output bytes are the lower word followed by the upper one; swapping them would fail
    // even with both words right.
    EXPECT_EQ(le_hex(h.lower) + le_hex(h.upper), "A3817F04BA25A8E66DF67214C7550293");
}

TEST(SipHash, SipHash13Vectors) {
    struct Case {
        size_t length;
        const char* out64;
        const char* out128;
    };
    // SipHash takes its input in words of 8 bytes. The lengths cover no input, a part of a word
    // (1, 7), whole words (8, 16) and whole words with a rest: 15 is 8 + 7, and 63 is 7 * 8 + 7.
    const Case cases[] = {
        {0, "DCC40F055801ACAB", "E77EBCB22788A5BEFD62DB6ADD303001"},
        {1, "93CA577DF39BF4C9", "FC6F370460D3EDA85E0573CC2B2FF063"},
        {7, "4011B19B987D92D3", "1084B923F2AAE0C3A62F2EC80848AB77"},
        {8, "8E9A298D11959036", "AA12FEE1D5E3DAB4724F16AB35F9C799"},
        {15, "5699512A6DD820D3", "C17E5505B2BD526C2921CDEC1E7E0109"},
        {16, "668B907D1ADD4FCC", "D0A8D95715518EEBB513B0F83D9E1793"},
        {63, "A8B3BBB76290199D", "4C5800E34EFE426F079F6B0AA75260AD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string m = ref_message(c.length);
        EXPECT_EQ(le_hex(siphash64(1, 3, kRefK0, kRefK1, m)), c.out64);
        Hash128 h = siphash13_128(kRefK0, kRefK1, m);
        EXPECT_EQ(le_hex(h.lower) + le_hex(h.upper), c.out128);
    }
    // With a zero key (the string hash of CPython's siphash13 without a seed).
    EXPECT_EQ(siphash64(1, 3, 0, 0, "a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash64(1, 3, 0, 0, "/index.html"), 0x400c586a6e2df20aULL);
    EXPECT_EQ(siphash64(1, 3, 0, 0, "abcdefgh12345"), 0xd5e575d748e96ec0ULL);
}

// libcrypto's SipHash MAC with one compression and three finalization rounds, 16-byte output.
std::string openssl_siphash13_128(uint64_t k0, uint64_t k1, const std::string& msg) {
    // libcrypto wants the key as 16 bytes, so both words are laid out lowest byte first, k0 before
    // k1. That matches how the reference key above maps to its two words.
    unsigned char key[16];
    for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<unsigned char>(k0 >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
    }
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // The parameter list stores the addresses of these variables, so they must stay alive until
    // EVP_MAC_init has read them.
    unsigned int size = 16, c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    unsigned char out[16];
    size_t out_len = 0;
    // The chain stops at the first call that fails, and the two frees below run either way.
    bool ok = EVP_MAC_init(ctx, key, sizeof key, params) &&
              EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) &&
              EVP_MAC_final(ctx, out, &out_len, sizeof out);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    // This text can never equal 32 hex digits, so a failure in libcrypto shows up as a mismatch in
    // the caller.
    if (!ok || out_len != 16) return "openssl failed";
    std::string s;
    for (unsigned char b : out) s += fmt::format("{:02X}", b);
    return s;
}

TEST(SipHash, AgreesWithLibcryptoOnRandomInputs) {
    // The fixed seed gives the same keys and messages on every run, so a failure can be repeated.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 300; ++i) {
        uint64_t k0 = rng(), k1 = rng();
        // Lengths run from 0 to 89, which reaches every possible remainder of a word.
        std::string msg(rng() % 90, '\0');
        for (char& c : msg) c = static_cast<char>(rng());
        Hash128 h = siphash13_128(k0, k1, msg);
        ASSERT_EQ(le_hex(h.lower) + le_hex(h.upper), openssl_siphash13_128(k0, k1, msg))
            << "length " << msg.size();
    }
}

// Makes n distinct keys of the form prefix, 1 to 20 random characters, ".js". The set swallows
// repeats and the loop goes on until n are left; they come back sorted. The generator is passed by
// reference, so each call continues its sequence.
std::vector<std::string> random_keys(std::mt19937_64& rng, size_t n, const std::string& prefix) {
    std::set<std::string> keys;
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    while (keys.size() < n) {
        std::string k = prefix;
        for (size_t len = 1 + rng() % 20; len > 0; --len) k += alphabet[rng() % alphabet.size()];
        keys.insert(k + ".js");
    }
    return {keys.begin(), keys.end()};
}

TEST(PerfectHash, PlacesEveryKeyAndMissesUnknownOnes) {
    std::mt19937_64 rng(7);
    for (size_t n : {0u, 1u, 2u, 5u, 177u, 600u}) {
        SCOPED_TRACE(n);
        std::vector<std::string> keys = random_keys(rng, n, "/assets/");
        auto layout = build_phf(keys);
        ASSERT_TRUE(layout.ok()) << layout.error();
        // One displacement per five keys, rounded up: 177 keys give 181 / 5 = 36. No keys would
        // give 0, which is raised to 1.
        EXPECT_EQ(layout->disps.size(), std::max<size_t>(1, (n + 4) / 5));

        std::vector<AssetEntry> entries(n);
        // slot_of maps the position of a key in the input to its position in the table, so entries
        // must be stored by slot and not in input order, or find() would compare with the wrong
        // key.
        for (size_t i = 0; i < n; ++i) entries[layout->slot_of[i]] = AssetEntry{keys[i], {}, 0};
        std::set<size_t> slots(layout->slot_of.begin(), layout->slot_of.end());
        // As many distinct slots as keys means that no two keys share one and no entry was
        // overwritten.
        EXPECT_EQ(slots.size(), n);

        AssetTable table;
        table.asset_key = layout->key;
        table.asset_disps = layout->disps;
        table.assets = entries;
        for (size_t i = 0; i < n; ++i) {
            const AssetEntry* e = table.find(keys[i]);
            ASSERT_NE(e, nullptr) << keys[i];
            EXPECT_EQ(e->key, keys[i]);
        }
        // Unknown keys land on some entry of the full table, whose key differs.
        for (const auto& unknown : random_keys(rng, 300, "/other/")) {
            EXPECT_EQ(table.find(unknown), nullptr) << unknown;
        }
        // In the round with n = 0 these lookups meet a table without entries and must still answer
        // null.
        EXPECT_EQ(table.find(""), nullptr);
    }
}

// Equal keys hash alike whatever the hash key is, so no layout could separate them; the builder
// has to report the key instead of searching on.
TEST(PerfectHash, RejectsDuplicateKeys) {
    auto layout = build_phf({"/a.js", "/b.js", "/a.js"});
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error(), "duplicate key: /a.js");
}

TEST(ScriptHash, CspSourceForm) {
    EXPECT_EQ(csp_sha256(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    std::string h = csp_sha256("alert('Hello, world.');");
    EXPECT_EQ(h, "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
    // A SHA-256 digest of 32 bytes is 44 characters in base64; with "sha256-" (7) and two quotes
    // that makes 53.
    EXPECT_EQ(h.size(), 53u);
}

TEST(InlineScripts, FindsScriptsWithoutSource) {
    struct Case {
        const char* html;
        std::vector<std::string> scripts;
    };
    // Tag names match in any case but only as a whole. A quoted ">" does not end the tag, and only
    // an attribute named src counts, not a value that reads "src". Scripts inside comments are
    // skipped, empty ones are kept, and one without an end tag runs to the end of the page.
    const Case cases[] = {
        {"<head><script>a()</script></head>", {"a()"}},
        {"<script type=\"module\" crossorigin src=\"/m.js\"></script><script>b</script>", {"b"}},
        {"<SCRIPT>\n  x = '<b>';\n</SCRIPT >", {"\n  x = '<b>';\n"}},
        {"<script data-x=\"a>b\" src=/x.js></script><script data-y='src'>c</script>", {"c"}},
        {"<!-- <script>hidden()</script> --><script>shown()</script>", {"shown()"}},
        {"<scripty>no</scripty><noscript>no</noscript>", {}},
        {"<script></script><script>\n</script>", {"", "\n"}},
        {"<script>unterminated", {"unterminated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        auto found = inline_scripts(c.html);
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.scripts);
    }
}

TEST(InlineScripts, HashesTheTextTheBrowserSees) {
    // An HTML parser turns CR LF and a lone CR into LF before the script is hashed, so hashing the
    // raw bytes would give a value the browser refuses. The script with a source adds no hash.
    EXPECT_EQ(
        asset_gen::inline_script_hashes("<script>a\r\nb\rc\n</script><script src=x></script>"),
        std::vector<std::string>{csp_sha256("a\nb\nc\n")});
    EXPECT_TRUE(asset_gen::inline_script_hashes("<p>no scripts</p>").empty());
}

// The fixture folder's files but the test runs' one, which the table leaves out.
std::map<std::string, std::string> fixture_files() {
    // Collected without the generator's own reader, so that a mistake in read_folder() cannot hide
    // in the expected values.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
        if (e.is_regular_file() &&
            e.path().generic_string().find("/assets/test/") == std::string::npos) {
            // Keys are the path below the fixture folder with "/" in front and forward slashes on
            // every platform.
            files["/" + e.path().lexically_relative(kFixture).generic_string()] =
                test::read_file(e.path());
        }
    }
    return files;
}

// The inline script of a fixture page, cut out by hand.
std::string page_inline_script(const std::string& html) {
    // 8 is the length of "<script>". The page must hold that tag without attributes, and the text
    // up to the next end tag is taken unchanged.
    size_t start = html.find("<script>") + 8;
    return html.substr(start, html.find("</script>", start) - start);
}

TEST(AssetGenerator, BuildsTheFixtureTable) {
    auto files = asset_gen::read_folder(kFixture);
    ASSERT_TRUE(files.ok()) << files.error();
    auto expected = fixture_files();
    // The folder holds a test run's script; the files read leave it out.
    ASSERT_TRUE(fs::is_regular_file(kFixture / "assets/test/hooks-Qm3x7Tz1.js"));
    // Equal counts together with the key check below show that neither side has a file the other
    // lacks.
    ASSERT_EQ(files->size(), expected.size());
    for (const auto& f : *files) EXPECT_TRUE(expected.count(f.key)) << f.key;
    auto table = asset_gen::build_table(*files, 9, 2);
    ASSERT_TRUE(table.ok()) << table.error();

    ASSERT_EQ(table->assets.size(), expected.size());
    for (const auto& a : table->assets) {
        SCOPED_TRACE(a.key);
        // Must come before expected[a.key], which would insert an empty entry for an unknown key
        // and so change the map that the later loops read.
        ASSERT_TRUE(expected.count(a.key));
        EXPECT_EQ(a.size, expected[a.key].size());
        // An empty result never equals a string, so a stream that fails to decompress fails here
        // too.
        EXPECT_EQ(brotli_decompress(a.compressed), expected[a.key]);
    }
    std::set<std::string> js_hashes;
    for (const auto& [key, bytes] : expected) {
        if (key.ends_with(".js")) js_hashes.insert(csp_sha256(bytes));
    }
    // Compared as sets, because the order of the hashes in the table is not part of what is
    // tested.
    EXPECT_EQ(std::set<std::string>(table->global_hashes.begin(), table->global_hashes.end()),
              js_hashes);
    ASSERT_EQ(table->pages.size(), 2u);  // the nested page has no inline script
    for (const auto& p : table->pages) {
        SCOPED_TRACE(p.key);
        EXPECT_TRUE(p.key == "/index.html" || p.key == "/settings.html");
        EXPECT_EQ(p.hashes,
                  std::vector<std::string>{csp_sha256(page_inline_script(expected[p.key]))});
    }
    // Both pages carry the same bootstrap script.
    EXPECT_EQ(table->pages[0].hashes, table->pages[1].hashes);
}

TEST(AssetGenerator, MissingFolderFails) {
    auto files = asset_gen::read_folder(kFixture / "no-such-folder");
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error(), "not a folder: " + (kFixture / "no-such-folder").string());
}

// The table the build generated from the fixture folder and compiled into this test.
TEST(CompiledAssetTable, RoundTripsTheFixtureFolder) {
    const AssetTable& table = test::fixture_assets();
    auto expected = fixture_files();
    // The loop below asks only for expected keys, so an extra entry in the table would be noticed
    // only by this count.
    ASSERT_EQ(table.assets.size(), expected.size());
    for (const auto& [key, bytes] : expected) {
        SCOPED_TRACE(key);
        auto got = table.get(key);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, bytes);
    }
    EXPECT_FALSE(table.get("/assets/missing.js").has_value());
    EXPECT_FALSE(table.get("index.html").has_value());  // keys begin with "/"

    size_t js = 0;
    for (const auto& [key, bytes] : expected) {
        if (!key.ends_with(".js")) continue;
        ++js;
        auto h = csp_sha256(bytes);
        EXPECT_NE(std::find(table.global_hashes.begin(), table.global_hashes.end(), h),
                  table.global_hashes.end())
            << key;
    }
    // Every script's hash was found above; the equal count then shows that the list has no further
    // entries.
    EXPECT_EQ(table.global_hashes.size(), js);

    // One hash serves both pages, because they carry the same inline script.
    std::string inline_hash = csp_sha256(page_inline_script(expected["/index.html"]));
    for (const char* page : {"/index.html", "/settings.html"}) {
        auto hashes = table.csp_hashes(page);
        // A page gets the hashes of all script files first and its own inline hash last, which is
        // why the next line looks at the back.
        ASSERT_EQ(hashes.size(), js + 1) << page;
        EXPECT_EQ(hashes.back(), inline_hash) << page;
    }
    // A key without inline scripts of its own, be it a page or a script file, gets just the shared
    // hashes.
    EXPECT_EQ(table.csp_hashes("/nested/index.html").size(), js);
    EXPECT_EQ(table.csp_hashes("/assets/shared-T4biC__7.js").size(), js);
}

TEST(Brotli, DamagedStreamGivesNothing) {
    auto files = asset_gen::read_folder(kFixture);
    ASSERT_TRUE(files.ok());
    auto table = asset_gen::build_table(*files, 5, 1);
    ASSERT_TRUE(table.ok());
    const std::string& stream = table->assets.front().compressed;
    EXPECT_FALSE(brotli_decompress(stream.substr(0, stream.size() / 2)).has_value());
    // The stream is complete before the added bytes, so a decoder could stop there and report
    // success; leftover input has to count as damage as well.
    EXPECT_FALSE(brotli_decompress(stream + "extra").has_value());
    EXPECT_FALSE(brotli_decompress("not brotli at all").has_value());
}

}  // namespace
}  // namespace tavro::config
