#pragma once
// URLs as the page's own fetch reads them (WHATWG rules). The request policy checks the parsed
// form, and the HTTP client is handed that same form, so what is checked is what is requested.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavro::net {

enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

struct Url {
    std::string scheme;  // lower case
    std::string username, password;
    HostKind host_kind = HostKind::none;
    // Serialized: a domain in lower-case ASCII (IDNA applied), IPv4 dotted decimal, IPv6 in
    // brackets and compressed.
    std::string host;
    std::optional<uint16_t> port;  // absent when not given or the scheme's default
    std::string path;              // "/a/b" for hierarchical URLs; the opaque text otherwise
    bool opaque_path = false;
    std::optional<std::string> query, fragment;

    bool special() const;
    bool has_host() const { return host_kind != HostKind::none; }
    bool has_credentials() const { return !username.empty() || !password.empty(); }
    // The given port, else the scheme's default (0 for a scheme without one).
    uint16_t port_or_default() const;
    // The serialization; requests go out without the fragment.
    std::string href(bool with_fragment = true) const;
    // Path and query as a request line carries them.
    std::string target() const;
    // Scheme, host and effective port all equal.
    bool same_origin(const Url& other) const;
};

std::optional<uint16_t> default_port(std::string_view scheme);

// Parses absolute input, or input relative to `base` (a redirect's location). Errors:
// "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "relative URL without a base".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace tavro::net
