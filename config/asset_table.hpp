#pragma once
// The embedded front end: every file of the front-end build as one Brotli stream, found through
// a perfect-hash map, plus the CSP hashes of its scripts. All of it is static data of the
// executable; the build writes it with the asset-table generator (config/asset_gen).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::config {

struct PhfDisplacement {
    uint32_t d1 = 0;
    uint32_t d2 = 0;
};

// The three numbers a key's hash contributes to its slot.
struct PhfHashes {
    uint32_t g = 0;
    uint32_t f1 = 0;
    uint32_t f2 = 0;
};

// SipHash-1-3 (128-bit, k0 = 0, k1 = key) of the key bytes, split into g, f1 and f2.
PhfHashes phf_hash(uint64_t key, std::string_view bytes);

// The slot of a key in a map of `entries` slots with the given displacement pairs.
size_t phf_index(const PhfHashes& h, std::span<const PhfDisplacement> disps, size_t entries);

struct AssetEntry {
    std::string_view key;         // "/index.html", "/assets/main-BqB6J4vN.js"
    std::string_view compressed;  // one Brotli stream
    size_t size = 0;              // bytes once decompressed
};

struct PageHashes {
    std::string_view key;  // page key
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    uint64_t asset_key = 0;
    std::span<const PhfDisplacement> asset_disps;
    std::span<const AssetEntry> assets;
    // "'sha256-...'" of every script module.
    std::span<const std::string_view> global_hashes;
    uint64_t page_key = 0;
    std::span<const PhfDisplacement> page_disps;
    std::span<const PageHashes> pages;

    // The entry of a key, or null.
    const AssetEntry* find(std::string_view key) const;
    // The decompressed bytes of a file; nothing when the key is not in the table (or, which the
    // build rules out, its stream is damaged).
    std::optional<std::string> get(std::string_view key) const;
    // The global script hashes, then those of the page (only the global ones for other keys).
    std::vector<std::string_view> csp_hashes(std::string_view page_key) const;
};

// The folder of the files only test runs load (the pages' automation doors). The table never
// holds them: the test harness serves them, and the app answers "not found" for the folder.
inline constexpr std::string_view kTestAssetFolder = "/assets/test/";
inline bool is_test_asset(std::string_view key) {
    return key.starts_with(kTestAssetFolder);
}

// Decompresses one Brotli stream; nothing when the stream is damaged or truncated.
std::optional<std::string> brotli_decompress(std::string_view stream, size_t size_hint = 0);

// The table compiled into the executable (generated from the front-end build).
const AssetTable& embedded_assets();

}  // namespace tavro::config
