#pragma once
// The proxy a request goes through, from the standard environment variables (upper or lower
// case): HTTP_PROXY / HTTPS_PROXY by scheme, then ALL_PROXY; NO_PROXY lists exceptions.
#include <map>
#include <optional>
#include <string>

#include "modules/net/url.hpp"

namespace tavro::net {

using Environment = std::map<std::string, std::string>;

// The proxy variables of this process.
Environment proxy_environment();

// The proxy URL for a request to `url`, nothing for a direct connection.
std::optional<std::string> proxy_for_url(const Url& url, const Environment& env);

}  // namespace tavro::net
