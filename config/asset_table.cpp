/*
 * Finds entries in the perfect-hash maps and unpacks their Brotli streams. A lookup hashes the
 * key, picks a displacement pair, computes one slot and compares the key stored there. The
 * generator lays out its slots with the same phf_hash and phf_index, so a change to either
 * requires the table to be generated again. Lookups only read the table, and each get decompresses
 * into a new string.
 */
#include "config/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "config/siphash.hpp"

namespace tavro::config {

PhfHashes phf_hash(uint64_t key, std::string_view bytes) {
    Hash128 h = siphash13_128(0, key, bytes);
    return PhfHashes{static_cast<uint32_t>(h.lower >> 32), static_cast<uint32_t>(h.lower),
                     static_cast<uint32_t>(h.upper)};
}

// Neither `disps` nor `entries` may be empty or zero, as both are divisors. With 3 pairs, g = 7
// picks pair 1; if that is {2, 5}, f1 = 10 and f2 = 4 give 5 + 20 + 4 = 29, which is slot 5 of 8.
size_t phf_index(const PhfHashes& h, std::span<const PhfDisplacement> disps, size_t entries) {
    const PhfDisplacement& d = disps[h.g % disps.size()];
    // Unsigned 32-bit arithmetic wraps, which the construction relies on.
    uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;
    return mixed % entries;
}

namespace {

// An unknown key also lands on some slot, so only the comparison with the stored key tells a hit
// from a miss.
template <class Entry>
const Entry* phf_find(uint64_t key, std::span<const PhfDisplacement> disps,
                      std::span<const Entry> entries, std::string_view wanted) {
    if (entries.empty() || disps.empty()) return nullptr;
    const Entry& e = entries[phf_index(phf_hash(key, wanted), disps, entries.size())];
    return e.key == wanted ? &e : nullptr;
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
    return phf_find(asset_key, asset_disps, assets, key);
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetEntry* e = find(key);
    if (!e) return std::nullopt;
    return brotli_decompress(e->compressed, e->size);
}

// The views point into the table's own data; only the vector is new.
std::vector<std::string_view> AssetTable::csp_hashes(std::string_view page) const {
    std::vector<std::string_view> out(global_hashes.begin(), global_hashes.end());
    if (const PageHashes* p = phf_find(page_key, page_disps, pages, page)) {
        out.insert(out.end(), p->hashes.begin(), p->hashes.end());
    }
    return out;
}

std::optional<std::string> brotli_decompress(std::string_view stream, size_t size_hint) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!dec) return std::nullopt;

    std::string out;
    // Without a hint the first guess is four times the input but at least 4096: 500 bytes get
    // 4096, 2000 get 8000.
    out.resize(size_hint > 0 ? size_hint : std::max<size_t>(stream.size() * 4, 4096));
    size_t avail_in = stream.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
    size_t written = 0;
    for (;;) {
        size_t avail_out = out.size() - written;
        // Taken anew on each pass because resize may move the buffer; the input position carries
        // over.
        auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
        BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        written = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean it is not one well-formed stream.
            if (avail_in != 0) return std::nullopt;
            out.resize(written);
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            // A low guess costs only another pass: 4096 grows to 12288.
            out.resize(out.size() * 2 + 4096);
            continue;
        }
        return std::nullopt;  // error, or input ended before the stream did
    }
}

}  // namespace tavro::config
