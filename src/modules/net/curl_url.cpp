#include "modules/net/curl_url.hpp"

#include <optional>
#include <string>

namespace tavro::net {
namespace {

// How a transfer reads the handle's URL back (the client sets CURLOPT_PATH_AS_IS).
constexpr unsigned kReadFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

std::optional<std::string> get(CURLU* u, CURLUPart part) {
    char* v = nullptr;
    if (curl_url_get(u, part, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string out(v);
    curl_free(v);
    return out;
}

}  // namespace

CurlUrlPtr curl_url_of(const Url& url) {
    CurlUrlPtr handle(curl_url());
    CURLU* u = handle.get();
    if (!u) return nullptr;
    // The whole serialization, read the way the transfer reads it: setting parts one by one
    // would have curl rewrite percent-escapes ("%C3%A4" as "%c3%a4"), and the request would
    // then differ from the checked URL.
    const std::string href = url.href(false);
    if (curl_url_set(u, CURLUPART_URL, href.c_str(), kReadFlags) != CURLUE_OK) return nullptr;
    // Every part as curl holds it must be the checked one.
    const bool same =
        get(u, CURLUPART_SCHEME) == url.scheme && get(u, CURLUPART_HOST) == url.host &&
        get(u, CURLUPART_PORT) ==
            (url.port ? std::optional<std::string>(std::to_string(*url.port)) : std::nullopt) &&
        get(u, CURLUPART_PATH) == (url.path.empty() ? "/" : url.path) &&
        get(u, CURLUPART_QUERY) == url.query && !get(u, CURLUPART_USER) &&
        !get(u, CURLUPART_PASSWORD) && !get(u, CURLUPART_FRAGMENT) && get(u, CURLUPART_URL) == href;
    if (!same) return nullptr;
    return handle;
}

}  // namespace tavro::net
