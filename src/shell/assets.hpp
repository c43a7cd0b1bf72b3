#pragma once
// The embedded front end, served under the app's origin.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::shell {

struct ServedAsset {
    int status = 200;
    std::string mime;   // Content-Type
    std::string body;   // decompressed bytes
    // Further response headers, the Content-Security-Policy of pages among them.
    std::vector<std::pair<std::string, std::string>> headers;
};

// The asset for a request path ("/", "/index.html", "/assets/x.js", "/settings"), with the
// lookup fallbacks; nothing when neither the path nor a fallback exists.
std::optional<ServedAsset> serve_asset(std::string_view request_path);

}  // namespace tavro::shell
