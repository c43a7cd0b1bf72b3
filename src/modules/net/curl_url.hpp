#pragma once
// The checked URL as curl holds it, so that curl requests exactly the form the policy checked.
#include <curl/curl.h>

#include <memory>

#include "modules/net/url.hpp"

namespace tavro::net {

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlFree>;

// Nothing when curl refuses the URL or holds any part of it otherwise than `url` does.
CurlUrlPtr curl_url_of(const Url& url);

}  // namespace tavro::net
