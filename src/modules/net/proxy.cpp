/*
 * Picks the proxy for a URL from a copy of the proxy variables. The scheme's own variable is tried
 * first, then the general one, and the exclusion list can cancel either choice. Exclusion entries
 * are compared as addresses when the host is an IP literal and as domain suffixes otherwise.
 */
#include "modules/net/proxy.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "modules/net/ip.hpp"

namespace tavro::net {
namespace {

// An empty value counts as unset, so an empty http_proxy still lets HTTP_PROXY apply.
std::optional<std::string> var(const Environment& env, const std::string& lower,
                               const std::string& upper) {
    for (const auto* name : {&lower, &upper}) {
        auto it = env.find(*name);
        if (it != env.end() && !it->second.empty()) return it->second;
    }
    return std::nullopt;
}

// An address with a prefix length ("10.0.0.0/8", "fd00::/8"); a plain address is a full prefix.
bool ip_matches(const IpAddr& host, std::string_view entry) {
    size_t slash = entry.find('/');
    auto net = IpAddr::parse(entry.substr(0, slash));
    if (!net || net->v6 != host.v6) return false;
    const int max_bits = host.v6 ? 128 : 32;
    int bits = max_bits;
    if (slash != std::string_view::npos) {
        bits = std::atoi(std::string(entry.substr(slash + 1)).c_str());
        if (bits < 0 || bits > max_bits) return false;
    }
    for (int i = 0; i < bits; ++i) {
        int byte = i / 8, bit = 7 - i % 8;
        if (((host.bytes[byte] >> bit) & 1) != ((net->bytes[byte] >> bit) & 1)) return false;
    }
    return true;
}

bool bypassed(const Url& url, const std::string& no_proxy) {
    std::string host = text::ascii_lower(url.host);
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const auto host_ip = IpAddr::parse(host);
    size_t start = 0;
    // Adjacent separators give empty entries, which are skipped. After the last entry, start
    // becomes size + 1 and ends the loop.
    while (start <= no_proxy.size()) {
        size_t end = no_proxy.find_first_of(", \t", start);
        if (end == std::string::npos) end = no_proxy.size();
        std::string entry =
            text::ascii_lower(std::string_view(no_proxy).substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // Handled before the colon count, so that a bracketed IPv6 address is not taken for a
        // "host:port" entry. An unbracketed one has at least two colons and also escapes that
        // branch.
        if (entry.front() == '[') {
            size_t close = entry.find(']');
            if (close == std::string::npos) continue;
            entry = entry.substr(1, close - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            // "host:port" entries apply to that port only.
            size_t colon = entry.find(':');
            if (entry.substr(colon + 1) != std::to_string(url.port_or_default())) continue;
            entry = entry.substr(0, colon);
        }
        if (host_ip) {
            if (ip_matches(*host_ip, entry)) return true;
            // Keeps an IP host away from suffix matching, where an entry like ".0.1" would match
            // 10.0.0.1.
            continue;
        }
        if (entry.starts_with("*.")) entry = entry.substr(1);
        if (entry.starts_with(".")) entry = entry.substr(1);
        // "*.example.com" and ".example.com" have been cut to "example.com", so the domain itself
        // matches too. The added dot keeps "notexample.com" out.
        if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) {
            return true;
        }
    }
    return false;
}

}  // namespace

Environment proxy_environment() {
    Environment env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        if (const char* v = std::getenv(name)) env[name] = v;
    }
    return env;
}

std::optional<std::string> proxy_for_url(const Url& url, const Environment& env) {
    std::optional<std::string> proxy;
    if (url.scheme == "http") proxy = var(env, "http_proxy", "HTTP_PROXY");
    if (url.scheme == "https") proxy = var(env, "https_proxy", "HTTPS_PROXY");
    // Also the sole source for schemes other than http and https.
    if (!proxy) proxy = var(env, "all_proxy", "ALL_PROXY");
    if (!proxy) return std::nullopt;
    if (auto no_proxy = var(env, "no_proxy", "NO_PROXY"); no_proxy && bypassed(url, *no_proxy)) {
        return std::nullopt;
    }
    return proxy;
}

}  // namespace tavro::net
