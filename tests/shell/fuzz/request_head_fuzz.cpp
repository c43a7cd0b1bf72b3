// Fuzz target of the loopback transport's request checks: raw request heads are read by the
// HTTP server's own parser and turned into a path as the server does, then checked. The
// verdict must match the rules written out the long way, and whatever reaches a command or a
// local file must have named our own address and carried the token.
#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/loopback_head.hpp"

namespace {

using tavro::shell::OwnNames;
using tavro::shell::RequestHead;

constexpr std::string_view kToken = "T0k3n-Ab_9";

void check(bool ok) {
    if (!ok) std::abort();
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string_view trim(std::string_view s) {
    // ASCII white space, form feed and vertical tab too.
    const auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

bool own_host(const char* host) {
    if (!host) return false;
    const std::string h = lower(host);
    return h == "127.0.0.1:4567" || h == "localhost:4567";
}

bool ours(const char* host, const char* address, const char* origin) {
    if (!own_host(host) || !own_host(address)) return false;
    if (!origin) return true;
    const std::string o = lower(origin);
    return o == "http://127.0.0.1:4567" || o == "http://localhost:4567";
}

bool bearer(const char* auth) {
    if (!auth) return false;
    const std::string_view v = trim(auth);
    return v.size() > 7 && lower(v.substr(0, 7)) == "bearer " && trim(v.substr(7)) == kToken;
}

bool reference(const RequestHead& h) {
    const std::string_view p = h.path;
    const bool socket = p == "/ipc/socket";
    const bool call = !socket && p.starts_with("/ipc/");
    const std::string token_prefix = "/~" + std::string(kToken) + "/local-file/";
    const bool file = p.starts_with("/local-file/") || p.starts_with("/~");
    const bool file_ok = !file || bearer(h.authorization) || p.starts_with(token_prefix);
    return ours(h.host, h.address, h.origin) && (!call || bearer(h.authorization)) && file_ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const OwnNames own = OwnNames::of_port(4567);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
    char* method = nullptr;
    char* target = nullptr;
    SoupHTTPVersion version;
    const guint status = soup_headers_parse_request(raw.data(), static_cast<int>(raw.size()),
                                                    headers, &method, &target, &version);
    if (status == SOUP_STATUS_OK && target && target[0] == '/') {
        // The server's own way from the request target to the path its handlers get. Repeated
        // Host or Origin headers are read joined, as the server reads them.
        const char* host = soup_message_headers_get_list(headers, "Host");
        const std::string url = std::string("http://") + (host ? host : "") + target;
        GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        if (uri) {
            const char* uri_host = g_uri_get_host(uri);
            const std::string address =
                uri_host ? std::string(uri_host) + ":" + std::to_string(g_uri_get_port(uri)) : "";
            const RequestHead head{g_uri_get_path(uri), host,
                                   soup_message_headers_get_list(headers, "Origin"),
                                   soup_message_headers_get_one(headers, "Authorization"),
                                   uri_host ? address.c_str() : nullptr};
            const bool allowed = tavro::shell::head_allowed(head, own, kToken);
            check(allowed == reference(head));
            const std::string_view path = head.path;
            const bool guarded = (path.starts_with("/ipc/") && path != "/ipc/socket") ||
                                 path.starts_with("/local-file/") || path.starts_with("/~");
            if (allowed) check(ours(head.host, head.address, head.origin));
            if (allowed && guarded) check(raw.find(kToken) != std::string::npos);
            if (auto behind = tavro::shell::path_behind_token(path, kToken)) {
                check(path.substr(2).starts_with(kToken) && behind->starts_with('/'));
            }
            g_uri_unref(uri);
        }
    }
    g_free(method);
    g_free(target);
    soup_message_headers_unref(headers);
    return 0;
}
