#include "config/asset_gen/generator.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <random>
#include <thread>

#include <fmt/format.h>

namespace tavro::asset_gen {

namespace fs = std::filesystem;

Result<std::vector<SourceFile>> read_folder(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail(fmt::format("not a folder: {}", dir.string()));
    std::vector<SourceFile> files;
    fs::recursive_directory_iterator it(dir, ec);
    if (ec) return fail(fmt::format("cannot read {}: {}", dir.string(), ec.message()));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return fail(fmt::format("cannot read {}: {}", dir.string(), ec.message()));
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) return fail(fmt::format("cannot read {}", it->path().string()));
        SourceFile f;
        f.key = "/" + it->path().lexically_relative(dir).generic_string();
        // The test runs' files stay out of the executable: their harness serves them.
        if (config::is_test_asset(f.key)) continue;
        f.bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) return fail(fmt::format("cannot read {}", it->path().string()));
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    return files;
}

std::string csp_sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

namespace {

bool ieq_prefix(std::string_view s, size_t pos, std::string_view word) {
    if (pos + word.size() > s.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i]) return false;
    }
    return true;
}

size_t ifind(std::string_view s, std::string_view word, size_t from) {
    for (size_t i = from; i + word.size() <= s.size(); ++i) {
        if (ieq_prefix(s, i, word)) return i;
    }
    return std::string_view::npos;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads the attributes of a start tag from `pos` (just after its name). Returns the position
// after '>' and whether a src attribute is present.
std::pair<size_t, bool> scan_attributes(std::string_view html, size_t pos) {
    bool has_src = false;
    while (pos < html.size()) {
        char c = html[pos];
        if (c == '>') return {pos + 1, has_src};
        if (is_space(c) || c == '/') {
            ++pos;
            continue;
        }
        size_t name_start = pos;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' &&
               html[pos] != '/') {
            ++pos;
        }
        std::string name(html.substr(name_start, pos - name_start));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (name == "src") has_src = true;
        while (pos < html.size() && is_space(html[pos])) ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && is_space(html[pos])) ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                size_t close = html.find(html[pos], pos + 1);
                pos = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
            }
        }
    }
    return {html.size(), has_src};
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.compare(pos, 4, "<!--") == 0) {
            size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        if (!ieq_prefix(html, pos, "<script") || pos + 7 >= html.size() ||
            !(is_space(html[pos + 7]) || html[pos + 7] == '>' || html[pos + 7] == '/')) {
            ++pos;
            continue;
        }
        auto [body, has_src] = scan_attributes(html, pos + 7);
        size_t end = ifind(html, "</script", body);
        if (end == std::string_view::npos) end = html.size();
        if (!has_src) out.push_back(html.substr(body, end - body));
        pos = end;
    }
    return out;
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> out;
    for (std::string_view script : inline_scripts(html)) {
        std::string text;
        text.reserve(script.size());
        for (size_t i = 0; i < script.size(); ++i) {
            if (script[i] != '\r') {
                text += script[i];
            } else {
                text += '\n';
                if (i + 1 < script.size() && script[i + 1] == '\n') ++i;
            }
        }
        out.push_back(csp_sha256(text));
    }
    return out;
}

Result<PhfLayout> build_phf(const std::vector<std::string>& keys, uint64_t seed) {
    {
        std::vector<std::string_view> sorted(keys.begin(), keys.end());
        std::sort(sorted.begin(), sorted.end());
        if (auto dup = std::adjacent_find(sorted.begin(), sorted.end()); dup != sorted.end()) {
            return fail(fmt::format("duplicate key: {}", *dup));
        }
    }
    const size_t n = keys.size();
    // About five keys per displacement pair keeps the search quick and the table small.
    const size_t buckets_len = std::max<size_t>(1, (n + 4) / 5);
    std::mt19937_64 rng(seed);

    for (int attempt = 0; attempt < 1000; ++attempt) {
        PhfLayout layout;
        layout.key = rng();
        std::vector<config::PhfHashes> hashes;
        hashes.reserve(n);
        for (const auto& k : keys) hashes.push_back(config::phf_hash(layout.key, k));

        std::vector<std::vector<size_t>> buckets(buckets_len);
        for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_len].push_back(i);
        std::vector<size_t> order(buckets_len);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

        layout.disps.assign(buckets_len, {0, 0});
        layout.slot_of.assign(n, 0);
        std::vector<bool> taken(n, false);
        // Slots tried for the current bucket, marked with the try number to avoid clearing.
        std::vector<uint64_t> tried(n, 0);
        uint64_t generation = 0;
        std::vector<size_t> slots;
        bool ok = true;

        for (size_t b : order) {
            const auto& bucket = buckets[b];
            if (bucket.empty()) continue;
            bool placed = false;
            for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    ++generation;
                    slots.clear();
                    config::PhfDisplacement d{d1, d2};
                    bool fits = true;
                    for (size_t i : bucket) {
                        size_t slot = config::phf_index(hashes[i], {&d, 1}, n);
                        if (taken[slot] || tried[slot] == generation) {
                            fits = false;
                            break;
                        }
                        tried[slot] = generation;
                        slots.push_back(slot);
                    }
                    if (!fits) continue;
                    for (size_t j = 0; j < bucket.size(); ++j) {
                        taken[slots[j]] = true;
                        layout.slot_of[bucket[j]] = slots[j];
                    }
                    layout.disps[b] = d;
                    placed = true;
                }
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) return layout;
    }
    return fail("no perfect hash found");
}

Result<BuiltTable> build_table(const std::vector<SourceFile>& files, int quality,
                               unsigned threads) {
    BuiltTable table;

    std::vector<std::string> keys;
    for (const auto& f : files) keys.push_back(f.key);
    auto layout = build_phf(keys);
    if (!layout) return layout.take_error();
    table.asset_key = layout->key;
    table.asset_disps = layout->disps;
    table.assets.resize(files.size());

    // Compress on several threads: the largest files dominate at high quality.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            const std::string& in = files[i].bytes;
            size_t cap = BrotliEncoderMaxCompressedSize(in.size());
            if (cap == 0) cap = in.size() + 1024;
            std::string out(cap, '\0');
            size_t out_size = out.size();
            if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                       in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                                       &out_size, reinterpret_cast<uint8_t*>(out.data()))) {
                failed = true;
                return;
            }
            out.resize(out_size);
            table.assets[layout->slot_of[i]] = BuiltAsset{files[i].key, std::move(out), in.size()};
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (failed) return fail("compression failed");

    std::vector<std::string> page_keys;
    std::vector<std::vector<std::string>> page_hashes;
    for (const auto& f : files) {
        auto ends_with = [&](std::string_view ext) {
            return f.key.size() >= ext.size() &&
                   f.key.compare(f.key.size() - ext.size(), ext.size(), ext) == 0;
        };
        if (ends_with(".js") || ends_with(".mjs"))
            table.global_hashes.push_back(csp_sha256(f.bytes));
        if (ends_with(".html")) {
            std::vector<std::string> hashes = inline_script_hashes(f.bytes);
            if (!hashes.empty()) {
                page_keys.push_back(f.key);
                page_hashes.push_back(std::move(hashes));
            }
        }
    }
    auto pages = build_phf(page_keys);
    if (!pages) return pages.take_error();
    table.page_key = pages->key;
    table.page_disps = pages->disps;
    table.pages.resize(page_keys.size());
    for (size_t i = 0; i < page_keys.size(); ++i) {
        table.pages[pages->slot_of[i]] = BuiltPage{page_keys[i], std::move(page_hashes[i])};
    }
    return table;
}

namespace {

// A C++ string literal for arbitrary bytes, split into adjacent pieces of modest line length.
// Octal escapes are always three digits, so a following digit can never extend them.
void append_literal(std::string& out, std::string_view bytes, std::string_view indent) {
    out += '"';
    size_t line = 0;
    for (unsigned char c : bytes) {
        if (line >= 100) {
            out += "\"\n";
            out += indent;
            out += '"';
            line = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
            line += 1;
        } else {
            out += fmt::format("\\{:03o}", c);
            line += 4;
        }
    }
    out += '"';
}

std::string literal(std::string_view bytes) {
    std::string s;
    append_literal(s, bytes, "");
    return s;
}

std::string view_expr(std::string_view bytes) {
    return fmt::format("std::string_view({}, {})", literal(bytes), bytes.size());
}

std::string disps_expr(const std::vector<config::PhfDisplacement>& disps) {
    std::string s;
    for (const auto& d : disps) s += fmt::format("{{{}u, {}u}}, ", d.d1, d.d2);
    return s;
}

}  // namespace

std::string emit_source(const BuiltTable& table, std::string_view function,
                        std::string_view origin_note) {
    std::string out;
    out += fmt::format("// Generated by tavro_asset_gen from {}. Do not edit.\n", origin_note);
    out += "#include <string_view>\n\n#include \"config/asset_table.hpp\"\n\nnamespace {\n\n";
    out += "using tavro::config::AssetEntry;\nusing tavro::config::AssetTable;\n";
    out += "using tavro::config::PageHashes;\nusing tavro::config::PhfDisplacement;\n\n";

    for (size_t i = 0; i < table.assets.size(); ++i) {
        std::string note = table.assets[i].key;
        for (char& c : note) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        out += fmt::format("// {}\nconstexpr char kData{}[] =\n    ", note, i);
        append_literal(out, table.assets[i].compressed, "    ");
        out += ";\n";
    }

    auto span_of = [](bool empty, std::string_view name) {
        return empty ? std::string("{}") : std::string(name);
    };

    if (!table.assets.empty()) {
        out += "\nconstexpr AssetEntry kAssets[] = {\n";
        for (size_t i = 0; i < table.assets.size(); ++i) {
            const auto& a = table.assets[i];
            out += fmt::format("    {{{}, std::string_view(kData{}, {}), {}}},\n", view_expr(a.key),
                               i, a.compressed.size(), a.size);
        }
        out += "};\n";
        out += fmt::format("constexpr PhfDisplacement kAssetDisps[] = {{{}}};\n",
                           disps_expr(table.asset_disps));
    }
    if (!table.global_hashes.empty()) {
        out += "\nconstexpr std::string_view kGlobalHashes[] = {\n";
        for (const auto& h : table.global_hashes) out += "    " + view_expr(h) + ",\n";
        out += "};\n";
    }
    for (size_t i = 0; i < table.pages.size(); ++i) {
        out += fmt::format("\nconstexpr std::string_view kPageHashes{}[] = {{\n", i);
        for (const auto& h : table.pages[i].hashes) out += "    " + view_expr(h) + ",\n";
        out += "};\n";
    }
    if (!table.pages.empty()) {
        out += "\nconstexpr PageHashes kPages[] = {\n";
        for (size_t i = 0; i < table.pages.size(); ++i) {
            out += fmt::format("    {{{}, kPageHashes{}}},\n", view_expr(table.pages[i].key), i);
        }
        out += "};\n";
        out += fmt::format("constexpr PhfDisplacement kPageDisps[] = {{{}}};\n",
                           disps_expr(table.page_disps));
    }

    out += fmt::format(
        "\nconstexpr AssetTable kTable{{\n    {:#x}ULL, {}, {},\n    {},\n    {:#x}ULL, {}, "
        "{},\n}};"
        "\n\n}}  // namespace\n\n",
        table.asset_key, span_of(table.assets.empty(), "kAssetDisps"),
        span_of(table.assets.empty(), "kAssets"),
        span_of(table.global_hashes.empty(), "kGlobalHashes"), table.page_key,
        span_of(table.pages.empty(), "kPageDisps"), span_of(table.pages.empty(), "kPages"));

    std::string_view ns, name = function;
    if (size_t sep = function.rfind("::"); sep != std::string_view::npos) {
        ns = function.substr(0, sep);
        name = function.substr(sep + 2);
    }
    if (!ns.empty()) out += fmt::format("namespace {} {{\n\n", ns);
    out += fmt::format("const tavro::config::AssetTable& {}() {{ return kTable; }}\n", name);
    if (!ns.empty()) out += fmt::format("\n}}  // namespace {}\n", ns);
    return out;
}

}  // namespace tavro::asset_gen
