#pragma once
// The embedded front end, served under the app's origin.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tavro::config {
struct AssetTable;
}

namespace tavro::shell {

struct ServedAsset {
    int status = 200;
    std::string mime;  // Content-Type
    // The decompressed bytes, shared by every request for the file: a file is decompressed once
    // per table, as a public page asks for it again and again.
    std::shared_ptr<const std::string> body;
    // Further response headers, the Content-Security-Policy of pages among them.
    std::vector<std::pair<std::string, std::string>> headers;
};

// The asset for a request path as it appears in the URL, percent-encoded ("/", "/index.html",
// "/assets/x.js", "/settings"; a query or fragment is ignored), with the lookup fallbacks;
// nothing when neither the path nor a fallback exists. A path in the test runs' folder
// (config::kTestAssetFolder) is not found, without a fallback: no page stands in for a script.
std::optional<ServedAsset> serve_asset(std::string_view request_path);

// The same against a given table. Fails with "asset not found: <path>" when neither the path,
// its fallbacks nor "index.html" exist, or the path is in the test runs' folder.
Result<ServedAsset> serve_asset_from(const config::AssetTable& table,
                                     std::string_view request_path);

// Content type of a file: by extension for pages, scripts and stylesheets, else by content.
std::string asset_mime_type(std::string_view key, std::string_view bytes);

}  // namespace tavro::shell
