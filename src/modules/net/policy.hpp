#pragma once
// The outbound request policy: which URLs, addresses, methods, headers and redirects a model
// request may use. Pure functions, except the host lookup, which goes through a Resolver.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/net/ip.hpp"
#include "modules/net/url.hpp"

namespace tavro::net {

enum class AddressClass {
    Public = 0,
    Private = 1,    // private and shared ranges
    Local = 2,      // unspecified, loopback, broadcast, multicast
    Forbidden = 3,  // link-local: where cloud metadata endpoints live
};

AddressClass classify_ip(const IpAddr& ip);

// The cloud metadata host names, compared after ASCII lower-casing only.
bool is_metadata_host(std::string_view host);

// Parses and checks a request URL; the parsed form is what gets requested.
Result<Url> check_ai_url(std::string_view url);

// The system's host lookup, or a stand-in in tests. Errors are complete texts ("dns: ...").
using Resolver = std::function<Result<std::vector<IpAddr>>(const std::string& host)>;
Resolver system_resolver();

// The candidate addresses of a URL host: the address itself for an IP literal (IPv6 brackets
// are accepted), else the lookup's answer in its order.
Result<std::vector<IpAddr>> host_candidates(const std::string& host, const Resolver& resolve);
// The candidates that may be connected to, or the refusal.
Result<std::vector<IpAddr>> filter_allowed_addrs(const std::string& host,
                                                 const std::vector<IpAddr>& candidates,
                                                 bool allow_private);
// Both steps: never an empty list.
Result<std::vector<IpAddr>> resolve_allowed_addrs(const std::string& host, bool allow_private,
                                                  const Resolver& resolve);

// A request after the method and header rules: names lower case, one entry per name.
struct Request {
    std::string method;
    Url url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

Result<Request> build_ai_request(std::string method, Url url,
                                 const std::optional<std::map<std::string, std::string>>& headers,
                                 std::optional<std::string> body);

enum class RedirectAction { Follow, Stop, Error };
inline constexpr size_t kMaxVisited = 11;

// `visited`: the first URL and every URL that answered with a redirect since, the last being
// the one whose response is redirected.
RedirectAction ai_redirect_policy(bool allow_private, const Url& target,
                                  const std::vector<Url>& visited);

// The request headers that follow a redirect to another origin; every other one stays behind
// (keys, tokens, organisation and account names come in too many spellings to list).
bool crosses_origins(std::string_view lower_name);

// Response headers as the page sees them: lower-case names, the last acceptable value of a
// repeated name, values with bytes outside visible ASCII and tab left out.
Json response_header_pairs(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace tavro::net
