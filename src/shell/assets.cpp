#include "shell/assets.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "config/app_config.hpp"
#include "config/asset_table.hpp"

namespace tavro::shell {
namespace {

// Percent-decodes a URL path; a malformed escape leaves the path as it was.
std::string percent_decode(std::string_view s) {
    return text::url_decode(s).value_or(std::string(s));
}

std::string lower_extension(std::string_view key) {
    size_t slash = key.rfind('/');
    size_t dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    return text::ascii_lower(key.substr(dot + 1));
}

bool starts_with(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

std::string sniff(std::string_view b) {
    using namespace std::string_view_literals;
    if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return "image/gif";
    if (starts_with(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (starts_with(b, "wOF2"sv)) return "font/woff2";
    if (starts_with(b, "wOFF"sv)) return "font/woff";
    if (starts_with(b, "OTTO"sv)) return "font/otf";
    if (starts_with(b, "\x00\x01\x00\x00"sv)) return "font/ttf";
    if (starts_with(b, "\x00\x00\x01\x00"sv)) return "image/x-icon";
    if (starts_with(b,
                    "\x00"
                    "asm"sv))
        return "application/wasm";
    if (starts_with(b, "%PDF-"sv)) return "application/pdf";
    std::string_view head = b.substr(0, 1024);
    size_t first = head.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos &&
        (starts_with(head.substr(first), "<svg"sv) ||
         (starts_with(head.substr(first), "<?xml"sv) && head.find("<svg") != head.npos))) {
        return "image/svg+xml";
    }
    return {};
}

}  // namespace

std::string asset_mime_type(std::string_view key, std::string_view bytes) {
    const std::string ext = lower_extension(key);
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (std::string by_content = sniff(bytes); !by_content.empty()) return by_content;
    static const std::pair<const char*, const char*> kByExtension[] = {
        {"json", "application/json"}, {"map", "application/json"},
        {"svg", "image/svg+xml"},     {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},
        {"ico", "image/x-icon"},      {"woff2", "font/woff2"},
        {"woff", "font/woff"},        {"ttf", "font/ttf"},
        {"otf", "font/otf"},          {"wasm", "application/wasm"},
        {"txt", "text/plain"},        {"webmanifest", "application/manifest+json"},
    };
    for (const auto& [e, mime] : kByExtension) {
        if (ext == e) return mime;
    }
    return "application/octet-stream";
}

Result<ServedAsset> serve_asset_from(const config::AssetTable& table,
                                     std::string_view request_path) {
    static const auto logger = log::get("tavro_lib::shell::assets");

    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    std::string path = percent_decode(raw);
    // Keys have exactly one leading "/"; the fallbacks work on the path without it, and a
    // folder's trailing "/" names the folder itself.
    size_t begin = path.find_first_not_of('/');
    path = begin == std::string::npos ? std::string() : path.substr(begin);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) path = "index.html";

    std::string key = "/" + path;
    if (config::is_test_asset(key)) return fail(fmt::format("asset not found: {}", path));
    const config::AssetEntry* entry = table.find(key);
    if (!entry) {
        logger->debug("Asset `{}` not found; fallback to {}.html", path, path);
        key = "/" + path + ".html";
        entry = table.find(key);
    }
    if (!entry) {
        logger->debug("Asset `{}` not found; fallback to {}/index.html", path, path);
        key = "/" + path + "/index.html";
        entry = table.find(key);
    }
    if (!entry) {
        logger->debug("Asset `{}` not found; fallback to index.html", path);
        key = "/index.html";
        entry = table.find(key);
    }
    if (!entry) return fail(fmt::format("asset not found: {}", path));

    // Entries live as long as the program (their tables are compiled in or static in tests),
    // so their addresses key the answers made from them.
    static std::mutex mu;
    static std::map<const config::AssetEntry*, ServedAsset> made;
    {
        std::lock_guard lock(mu);
        if (auto it = made.find(entry); it != made.end()) return it->second;
    }
    // Two first requests may both decompress; the first to finish is kept.
    auto body = config::brotli_decompress(entry->compressed, entry->size);
    if (!body) return fail(fmt::format("asset {} cannot be decompressed", key));

    ServedAsset served;
    served.mime = asset_mime_type(key, *body);
    served.body = std::make_shared<const std::string>(std::move(*body));
    if (served.mime == "text/html") {
        // The stored policy holds no hash: each page may run exactly the scripts of the table.
        std::vector<std::string_view> hashes = table.csp_hashes(key);
        config::ContentSecurityPolicy policy =
            config::with_script_hashes(config::content_security_policy(), hashes);
        served.headers.emplace_back("Content-Security-Policy", policy.text());
        // An app page inside someone else's frame (a web preview redirected here) would run
        // with the app's origin under a foreign page: pages are never framed.
        served.headers.emplace_back("X-Frame-Options", "DENY");
    }
    std::lock_guard lock(mu);
    return made.try_emplace(entry, std::move(served)).first->second;
}

std::optional<ServedAsset> serve_asset(std::string_view request_path) {
    auto served = serve_asset_from(config::embedded_assets(), request_path);
    if (!served) return std::nullopt;
    return std::move(served).value();
}

}  // namespace tavro::shell
