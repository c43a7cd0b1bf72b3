/*
 * Decides which URLs, addresses, headers and redirects a request may use. A URL is first checked
 * as text, then its host is turned into candidate addresses, and these are classified and either
 * pass or refuse the host as a whole. Classification is the shared core: both the address filter
 * and the redirect rule rest on classify_ip, which reduces IPv6 forms that carry an IPv4 address
 * to the IPv4 rules. Request headers are validated and lower-cased here, and crosses_origins
 * depends on that lower case. Nothing is kept between calls.
 */
#include "modules/net/policy.hpp"
#include "base/text.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tavro::net {
namespace {

AddressClass classify_v4(const uint8_t* b) {
    const uint8_t a = b[0], c = b[1];
    if (a == 169 && c == 254) return AddressClass::Forbidden;
    if (a >= 224 && a <= 239) return AddressClass::Local;
    if (a == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return AddressClass::Local;
    if (a == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return AddressClass::Local;
    if (a == 127) return AddressClass::Local;
    if (a == 10) return AddressClass::Private;
    if (a == 100 && c >= 64 && c <= 127) return AddressClass::Private;
    if (a == 172 && c >= 16 && c <= 31) return AddressClass::Private;
    if (a == 192 && c == 168) return AddressClass::Private;
    if (a == 198 && (c == 18 || c == 19)) return AddressClass::Private;
    return AddressClass::Public;
}

using text::ascii_lower;

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is no token, so an empty method or header name is refused too.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_tchar(c)) return false;
    }
    return true;
}

// Entries must be lower case, because build_ai_request compares them with the lower-cased name.
// The array size has to be raised along with any added entry.
constexpr std::array<std::string_view, 10> kRefusedHeaders = {
    "host",
    "content-length",
    "connection",
    "proxy-authorization",
    "proxy-connection",
    "te",
    "transfer-encoding",
    "upgrade",
    "trailer",
    "expect",
};

}  // namespace

AddressClass classify_ip(const IpAddr& ip) {
    const auto& b = ip.bytes;
    if (!ip.v6) return classify_v4(b.data());
    auto zero = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (b[i] != 0) return false;
        }
        return true;
    };
    if (zero(0, 15) && (b[15] == 0 || b[15] == 1)) return AddressClass::Local;
    if (b[0] == 0xff) return AddressClass::Local;
    // This block lies inside fc00::/7, so it has to be tested before the Private rule; otherwise
    // allow_private would open it.
    if (b[0] == 0xfd && b[1] == 0x00 && b[2] == 0x0e && b[3] == 0xc2)
        return AddressClass::Forbidden;
    // The mask keeps the top two bits of the second byte, so fe80 through febf match: 0xbf & 0xc0
    // is 0x80.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressClass::Forbidden;
    // Ignoring the lowest bit covers both fc and fd as first byte.
    if ((b[0] & 0xfe) == 0xfc) return AddressClass::Private;
    // Forms that carry an IPv4 address reach that address (through the stack, a translator or
    // a relay), so they get its class.
    // IPv4-mapped ::ffff:a.b.c.d, IPv4-compatible ::a.b.c.d, translated ::ffff:0:a.b.c.d.
    if (zero(0, 10) && b[10] == 0xff && b[11] == 0xff) return classify_v4(b.data() + 12);
    if (zero(0, 12)) return classify_v4(b.data() + 12);
    if (zero(0, 8) && b[8] == 0xff && b[9] == 0xff && zero(10, 12))
        return classify_v4(b.data() + 12);
    // NAT64, the well-known prefix 64:ff9b::/96.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zero(4, 12))
        return classify_v4(b.data() + 12);
    // NAT64 for local use, 64:ff9b:1::/48: where the IPv4 address sits depends on the local
    // translator's prefix length, and the prefix never leaves the local network.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && b[4] == 0x00 &&
        b[5] == 0x01)
        return AddressClass::Private;
    // 6to4, 2002:AABB:CCDD::/48 for a.b.c.d.
    if (b[0] == 0x20 && b[1] == 0x02) return classify_v4(b.data() + 2);
    // Teredo, 2001:0::/32: the client's IPv4 address, inverted, in the last four bytes.
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) {
        const uint8_t client[4] = {static_cast<uint8_t>(~b[12]), static_cast<uint8_t>(~b[13]),
                                   static_cast<uint8_t>(~b[14]), static_cast<uint8_t>(~b[15])};
        return classify_v4(client);
    }
    return AddressClass::Public;
}

bool is_metadata_host(std::string_view host) {
    // The three lengths are those of the names below, so other hosts return without a lower-cased
    // copy. A new name needs its length added here.
    if (host.size() != 8 && host.size() != 18 && host.size() != 24) return false;
    const std::string h = ascii_lower(host);
    return h == "metadata" || h == "metadata.azure.com" || h == "metadata.google.internal";
}

Result<Url> check_ai_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return fail("invalid url: " + url.error());
    if (url->scheme != "http" && url->scheme != "https") {
        return fail("scheme not allowed: " + url->scheme);
    }
    if (url->has_credentials()) return fail("userinfo in url is not allowed");
    if (!url->has_host() || url->host.empty()) return fail("missing host");
    if (is_metadata_host(url->host)) return fail("host not allowed: " + url->host);
    return url;
}

Resolver system_resolver() {
    return [](const std::string& host) -> Result<std::vector<IpAddr>> {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        int rc = getaddrinfo(host.c_str(), "0", &hints, &res);
        if (rc != 0) {
            // EAI_SYSTEM means the real cause is in errno, so it is read before any other call can
            // change it.
            const char* why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
            return fail(fmt::format("dns: {}", why));
        }
        std::vector<IpAddr> out;
        for (addrinfo* ai = res; ai; ai = ai->ai_next) {
            // Entries of other families are skipped, so the list can end up empty; host_candidates
            // turns that into an error.
            if (auto ip = IpAddr::from_sockaddr(ai->ai_addr)) out.push_back(*ip);
        }
        freeaddrinfo(res);
        return out;
    };
}

Result<std::vector<IpAddr>> host_candidates(const std::string& host, const Resolver& resolve) {
    // A literal never reaches the resolver, yet it still goes through the same filter as looked-up
    // addresses when called from resolve_allowed_addrs.
    if (auto ip = IpAddr::parse(host)) return std::vector<IpAddr>{*ip};
    auto found = resolve(host);
    if (!found) return found.take_error();
    if (found->empty()) return fail("dns: no addresses");
    return found;
}

Result<std::vector<IpAddr>> filter_allowed_addrs(const std::string& host,
                                                 const std::vector<IpAddr>& candidates,
                                                 bool allow_private) {
    AddressClass aggregate = AddressClass::Public;
    for (const auto& ip : candidates) {
        AddressClass c = classify_ip(ip);
        if (c == AddressClass::Forbidden) {
            // Forbidden overwrites any earlier class, and the branch below replaces only Public,
            // so a later address cannot lower the result.
            aggregate = AddressClass::Forbidden;
        } else if (aggregate == AddressClass::Public) {
            aggregate = c;
        }
    }
    if (aggregate == AddressClass::Forbidden) return fail("host not allowed: " + host);
    if (aggregate != AddressClass::Public && !allow_private) {
        return fail("host " + host +
                    " resolves to a private/loopback address; this endpoint requires explicit "
                    "opt-in");
    }
    std::vector<IpAddr> out;
    for (const auto& ip : candidates) {
        AddressClass c = classify_ip(ip);
        if (c == AddressClass::Public || (allow_private && c != AddressClass::Forbidden)) {
            out.push_back(ip);
        }
    }
    // Reached with an empty list only when there were no candidates, since an empty input leaves
    // the aggregate at Public.
    if (out.empty()) return fail("host " + host + ": no safe IPs");
    return out;
}

Result<std::vector<IpAddr>> resolve_allowed_addrs(const std::string& host, bool allow_private,
                                                  const Resolver& resolve) {
    auto candidates = host_candidates(host, resolve);
    if (!candidates) return candidates.take_error();
    return filter_allowed_addrs(host, *candidates, allow_private);
}

Result<Request> build_ai_request(std::string method, Url url,
                                 const std::optional<std::map<std::string, std::string>>& headers,
                                 std::optional<std::string> body) {
    if (!is_token(method)) return fail("invalid HTTP method");
    Request req{std::move(method), std::move(url), {}, std::move(body)};
    if (headers) {
        for (const auto& [name, value] : *headers) {
            const std::string low = ascii_lower(name);
            for (auto refused : kRefusedHeaders) {
                if (low == refused) return fail("header not allowed: " + name);
            }
            // The explicit length is needed because the set starts with a NUL, which would
            // otherwise end it at once.
            if (value.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
                return fail("header value contains control bytes: " + name);
            }
            if (!is_token(name)) return fail("invalid HTTP header name");
            for (char ch : value) {
                // The unsigned cast lets bytes from 0x80 up pass; as negative chars they would
                // count as below 0x20.
                auto c = static_cast<unsigned char>(ch);
                if (c != '\t' && (c < 0x20 || c == 0x7f))
                    return fail("failed to parse header value");
            }
            // The map's keys differ by case, so "X-A" and "x-a" are two entries that become one
            // name here. The later in map order wins, which is "x-a", as capitals sort first.
            bool replaced = false;
            for (auto& [n, v] : req.headers) {
                if (n == low) {
                    v = value;
                    replaced = true;
                }
            }
            if (!replaced) req.headers.emplace_back(low, value);
        }
    }
    return req;
}

RedirectAction ai_redirect_policy(bool allow_private, const Url& target,
                                  const std::vector<Url>& visited) {
    // The list includes the first URL, so ten redirects can be followed: the tenth sees ten
    // entries, the eleventh sees eleven and gives Error.
    if (visited.size() >= kMaxVisited) return RedirectAction::Error;
    if (target.scheme != "http" && target.scheme != "https") return RedirectAction::Stop;
    if (target.has_credentials()) return RedirectAction::Stop;
    if (!target.has_host() || target.host.empty()) return RedirectAction::Stop;
    if (is_metadata_host(target.host)) return RedirectAction::Stop;
    if (auto ip = IpAddr::parse(target.host)) {
        switch (classify_ip(*ip)) {
            case AddressClass::Forbidden:
                return RedirectAction::Stop;
            case AddressClass::Public:
                return RedirectAction::Follow;
            default:
                return allow_private ? RedirectAction::Follow : RedirectAction::Stop;
        }
    }
    // A host name's addresses are unknown here, so without allow_private only a redirect that
    // stays on the redirecting host is followed. The comparison is with the last URL visited, not
    // the first, and the empty test guards back().
    if (allow_private || visited.empty() || target.host == visited.back().host) {
        return RedirectAction::Follow;
    }
    return RedirectAction::Stop;
}

// The match is exact, so the name must already be lower case. An unlisted header is held back by
// default.
bool crosses_origins(std::string_view name) {
    // Content negotiation and API versions only: nothing that names, authenticates or bills
    // the caller, whatever the provider calls such a header.
    static constexpr std::string_view kept[] = {
        "accept", "accept-encoding", "accept-language",   "cache-control",
        "pragma", "user-agent",      "anthropic-version",
    };
    for (auto k : kept) {
        if (name == k) return true;
    }
    return false;
}

Json response_header_pairs(const std::vector<std::pair<std::string, std::string>>& headers) {
    Json out = Json::object();
    for (const auto& [name, value] : headers) {
        if (!is_token(name)) continue;
        bool clean = true;
        for (char ch : value) {
            auto c = static_cast<unsigned char>(ch);
            clean = clean && (c == '\t' || (c >= 0x20 && c <= 0x7e));
        }
        if (!clean) continue;
        // Assignment makes a later value replace an earlier one. A skipped value replaces nothing,
        // so a good first value survives a repeat with refused bytes.
        out[ascii_lower(name)] = value;
    }
    return out;
}

}  // namespace tavro::net
