// Fuzz target of the URL policy against curl: a URL the policy accepts is handed to curl the way
// the HTTP client does (curl_url_of), and what curl then requests (it reads the whole URL back
// when the transfer starts, with the client's options) must be the checked form: the same host,
// port, path and query. The raw input is also given to curl's own parser, which reads many
// inputs differently (backslashes, tabs, IPv4 shorthands, dot segments); those differences are
// why the client never hands curl the raw text.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "modules/net/curl_url.hpp"
#include "modules/net/policy.hpp"
#include "modules/net/url.hpp"

namespace {

using namespace tavro::net;

// The failed property's line goes to stderr beside the crash input.
#define check(ok) \
    ((ok) ? void() : (std::fprintf(stderr, "property at line %d\n", __LINE__), std::abort()))

// How the transfer re-reads the handle's URL (CURLOPT_PATH_AS_IS is set by the client).
constexpr unsigned kTransferFlags =
    CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

struct Sent {
    std::string host, port, path;
    std::optional<std::string> query;
};

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags) {
    char* v = nullptr;
    if (curl_url_get(u, which, &v, flags) != CURLUE_OK || !v) return std::nullopt;
    std::string out(v);
    curl_free(v);
    return out;
}

std::optional<Sent> as_sent(const std::string& text) {
    CurlUrlPtr u(curl_url());
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), kTransferFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    Sent s;
    auto host = part(u.get(), CURLUPART_HOST, 0);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(u.get(), CURLUPART_PATH, CURLU_URLENCODE);
    if (!host || !port || !path) return std::nullopt;
    s.host = *host;
    s.port = *port;
    s.path = *path;
    s.query = part(u.get(), CURLUPART_QUERY, 0);
    return s;
}

// A host every resolver takes: an address, or labels of letters, digits and '-'.
bool plain_host(const Url& url) {
    if (url.host_kind == HostKind::ipv4 || url.host_kind == HostKind::ipv6) return true;
    std::string_view h = url.host;
    if (h.ends_with('.')) h.remove_suffix(1);
    if (h.empty() || h.front() == '.' || h.find("..") != std::string_view::npos) return false;
    for (char c : h) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.find('\0') != std::string::npos) return 0;  // no C string holds it
    auto url = check_ai_url(input);
    if (!url) return 0;

    // The serialization reads back as itself.
    const std::string href = url->href();
    auto again = check_ai_url(href);
    check(again && again->href() == href);
    check(url->host == again->host && url->port_or_default() == again->port_or_default() &&
          url->target() == again->target());

    // Raw input read by curl itself: may differ, and is never what the client sends.
    (void)as_sent(input);

    auto handle = curl_url_of(*url);
    // The client refuses only what curl cannot hold as it is: a host curl rejects, or a lone
    // '?' (curl drops an empty query).
    check(handle || !plain_host(*url) || url->query == "");
    if (!handle) return 0;
    char* full = nullptr;
    check(curl_url_get(handle.get(), CURLUPART_URL, &full, 0) == CURLUE_OK);
    const std::string handed(full);
    curl_free(full);
    check(handed == url->href(false));
    const auto sent = as_sent(handed);
    check(sent.has_value());
    check(sent->host == url->host);
    check(sent->port == std::to_string(url->port_or_default()));
    check(sent->path == (url->path.empty() ? "/" : url->path));
    check(sent->query == url->query);
    return 0;
}
