#pragma once
// Build-time side of the asset table: reads the front-end output folder, compresses every file,
// computes the script hashes, lays out the perfect-hash maps and writes them as C++ source.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "config/asset_table.hpp"

namespace tavro::asset_gen {

struct SourceFile {
    std::string key;  // "/" + path inside the folder, "/" separators
    std::string bytes;
};

// Every regular file below `dir` but the test runs' ones (config::kTestAssetFolder), sorted by
// key.
Result<std::vector<SourceFile>> read_folder(const std::filesystem::path& dir);

// "'sha256-<base64>'": the CSP source of a script with these exact bytes.
std::string csp_sha256(std::string_view bytes);

// The text of every inline script element of an HTML document (those without a src attribute),
// exactly as it appears between the tags.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The CSP hashes of a page's inline scripts. The browser hashes the text after its input
// stream turned CR LF and lone CR into LF, so the same is done here.
std::vector<std::string> inline_script_hashes(std::string_view html);

// A perfect-hash layout: slot_of[i] is the slot of keys[i].
struct PhfLayout {
    uint64_t key = 0;
    std::vector<config::PhfDisplacement> disps;
    std::vector<size_t> slot_of;
};

// Chooses a hash key and displacement pairs that give every key its own slot. Deterministic
// for a given seed. Fails on duplicate keys.
Result<PhfLayout> build_phf(const std::vector<std::string>& keys, uint64_t seed = 0x7461767261);

struct BuiltAsset {
    std::string key;
    std::string compressed;
    size_t size = 0;
};

struct BuiltPage {
    std::string key;
    std::vector<std::string> hashes;
};

// The table as it will be compiled; assets and pages in slot order.
struct BuiltTable {
    uint64_t asset_key = 0;
    std::vector<config::PhfDisplacement> asset_disps;
    std::vector<BuiltAsset> assets;
    std::vector<std::string> global_hashes;  // by key order of the scripts
    uint64_t page_key = 0;
    std::vector<config::PhfDisplacement> page_disps;
    std::vector<BuiltPage> pages;
};

// Brotli quality 0..11; the files are compressed on up to `threads` threads.
Result<BuiltTable> build_table(const std::vector<SourceFile>& files, int quality, unsigned threads);

// C++ source defining `const tavro::config::AssetTable& <function>()` (a qualified name such
// as "tavro::config::embedded_assets") over static data.
std::string emit_source(const BuiltTable& table, std::string_view function,
                        std::string_view origin_note);

}  // namespace tavro::asset_gen
