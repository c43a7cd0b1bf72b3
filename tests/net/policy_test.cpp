// The request policy as tables: URL parsing and checks, address classes, host resolution,
// method and header rules, redirect decisions, response headers and proxy choice.
#include "modules/net/policy.hpp"

#include <gtest/gtest.h>

#include "modules/net/proxy.hpp"
#include "modules/net/url.hpp"

namespace tavro::net {
namespace {

std::string href_or_error(std::string_view in, const Url* base = nullptr) {
    auto u = parse_url(in, base);
    return u ? u->href() : "error: " + u.error();
}

TEST(UrlParse, AbsoluteFormsComeOutCanonical) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP://Example.COM", "http://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"http://example.com:80/", "http://example.com/"},
        {"http://example.com:08080", "http://example.com:8080/"},
        // IPv4 in every form the page's fetch accepts.
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://0177.0.0.1/", "http://127.0.0.1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://127.0.0.1./", "http://127.0.0.1/"},
        {"http://0xA9FEA9FE/", "http://169.254.169.254/"},
        {"http://0x/", "http://0.0.0.0/"},
        {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
        // IPv6, compressed and lower case; IPv4-mapped in hex.
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[::FFFF:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
        {"http://[2001:db8:0:0:1:0:0:1]:8080/", "http://[2001:db8::1:0:0:1]:8080/"},
        {"http://[fe80:0:0:0::1]/", "http://[fe80::1]/"},
        // Domains: percent-decoded, lower-cased, IDNA.
        {"http://ex%41mple.com/", "http://example.com/"},
        {"http://B\xC3\x9C"
         "cher.example/",
         "http://xn--bcher-kva.example/"},
        // Spaces, tabs, newlines, backslashes, dot segments.
        {"  http://example.com/a b?c d#e f\n", "http://example.com/a%20b?c%20d#e%20f"},
        {"http://exa\tmple.com/x\ny", "http://example.com/xy"},
        {"http://example.com/a/./b/../c", "http://example.com/a/c"},
        {"http://example.com/a/%2e%2E/c/.", "http://example.com/c/"},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        {"http:example.com/x", "http://example.com/x"},
        {"http://@example.com/", "http://example.com/"},
        // Where other parsers disagree about the host.
        {"http://127.0.0.1:8080\\@evil.example/", "http://127.0.0.1:8080/@evil.example/"},
        {"http://evil.example#@127.0.0.1/", "http://evil.example/#@127.0.0.1/"},
        {"http://a.example?@b.example/", "http://a.example/?@b.example/"},
        {"ftp://files.example/x", "ftp://files.example/x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(href_or_error(in), want) << in;
}

TEST(UrlParse, FailuresNameTheRule) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "relative URL without a base"},
        {"example.com/x", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://:80/", "empty host"},
        {"http://user@/", "empty host"},
        {"http://a:99999/", "invalid port number"},
        {"http://a:8x/", "invalid port number"},
        {"http://a:b:c/", "invalid port number"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://09.1/", "invalid IPv4 address"},
        {"http://4294967296/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://[::1::2]/", "invalid IPv6 address"},
        {"http://[::ffff:1.2.3]/", "invalid IPv6 address"},
        {"http://a b/", "invalid domain character"},
        {"http://a<b/", "invalid domain character"},
        {"http://a%25b/", "invalid domain character"},
        {"http://%ff.example/", "invalid international domain name"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(href_or_error(in), "error: " + want) << in;
}

TEST(UrlParse, RedirectLocationsResolveAgainstTheirBase) {
    auto base = parse_url("http://a.example:8080/x/y?q#f");
    ASSERT_TRUE(base);
    const std::pair<std::string, std::string> cases[] = {
        {"/z", "http://a.example:8080/z"},           {"z", "http://a.example:8080/x/z"},
        {"../z?k=v", "http://a.example:8080/z?k=v"}, {"?r", "http://a.example:8080/x/y?r"},
        {"#g", "http://a.example:8080/x/y?q#g"},     {"", "http://a.example:8080/x/y?q"},
        {"//b.example/p", "http://b.example/p"},     {"https://c.example", "https://c.example/"},
        {"http://[::1]:9/", "http://[::1]:9/"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(href_or_error(in, &*base), want) << in;
}

TEST(CheckAiUrl, RefusesWhatThePolicyForbids) {
    const std::pair<std::string, std::string> cases[] = {
        {"not a url", "invalid url: relative URL without a base"},
        {"http:///", "invalid url: empty host"},
        {"ftp://example.com/", "scheme not allowed: ftp"},
        {"file:///etc/passwd", "scheme not allowed: file"},
        {"javascript:alert(1)", "scheme not allowed: javascript"},
        {"ws://example.com/", "scheme not allowed: ws"},
        {"http://user@example.com/", "userinfo in url is not allowed"},
        {"http://:secret@example.com/", "userinfo in url is not allowed"},
        {"http://user:secret@example.com/", "userinfo in url is not allowed"},
        {"http://METADATA.GOOGLE.INTERNAL/computeMetadata/v1/",
         "host not allowed: metadata.google.internal"},
        {"http://metadata/", "host not allowed: metadata"},
        {"http://Metadata.Azure.Com/", "host not allowed: metadata.azure.com"},
    };
    for (const auto& [in, want] : cases) {
        auto r = check_ai_url(in);
        ASSERT_FALSE(r) << in;
        EXPECT_EQ(r.error(), want) << in;
    }
    for (const char* ok : {"HTTP://example.com", "https://api.example.com:8443/v1?x=1",
                           "http://metadata.google.internal./", "http://127.0.0.1:11434/v1"}) {
        EXPECT_TRUE(check_ai_url(ok)) << ok;
    }
    // The trailing dot keeps the name out of the name rule; the lookup decides.
    EXPECT_EQ(check_ai_url("http://metadata.google.internal./")->host, "metadata.google.internal.");
}

AddressClass cls(const char* text) {
    auto ip = IpAddr::parse(text);
    EXPECT_TRUE(ip) << text;
    return ip ? classify_ip(*ip) : AddressClass::Public;
}

TEST(ClassifyIp, TableOfRanges) {
    using enum AddressClass;
    const std::pair<const char*, AddressClass> cases[] = {
        {"169.254.169.254", Forbidden},
        {"169.254.0.0", Forbidden},
        {"169.253.255.255", Public},
        {"224.0.0.1", Local},
        {"239.255.255.255", Local},
        {"240.0.0.1", Public},
        {"0.0.0.0", Local},
        {"0.1.2.3", Public},
        {"255.255.255.255", Local},
        {"255.255.255.254", Public},
        {"127.0.0.1", Local},
        {"127.255.0.9", Local},
        {"10.0.0.1", Private},
        {"100.63.255.255", Public},
        {"100.64.0.0", Private},
        {"100.127.255.255", Private},
        {"100.128.0.0", Public},
        {"172.15.0.1", Public},
        {"172.16.0.1", Private},
        {"172.31.255.255", Private},
        {"172.32.0.1", Public},
        {"192.168.1.1", Private},
        {"198.17.255.255", Public},
        {"198.18.0.0", Private},
        {"198.19.255.255", Private},
        {"198.20.0.0", Public},
        {"8.8.8.8", Public},
        {"::", Local},
        {"::1", Local},
        {"::2", Public},
        {"ff02::1", Local},
        {"fd00:ec2::254", Forbidden},
        {"fd00:ec3::", Private},
        {"fe80::1", Forbidden},
        {"febf::1", Forbidden},
        {"fec0::1", Public},
        {"fc00::1", Private},
        {"fdff::1", Private},
        {"::ffff:127.0.0.1", Local},
        {"::ffff:169.254.169.254", Forbidden},
        {"::ffff:10.1.1.1", Private},
        {"::ffff:8.8.8.8", Public},
        {"2001:db8::1", Public},
        {"[::1]", Local},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(cls(text), want) << text;
}

Resolver answering(std::vector<std::string> addrs, int* calls = nullptr) {
    return [addrs, calls](const std::string&) -> Result<std::vector<IpAddr>> {
        if (calls) ++*calls;
        std::vector<IpAddr> out;
        for (const auto& a : addrs) out.push_back(*IpAddr::parse(a));
        return out;
    };
}

std::string resolved(const std::string& host, bool allow, const Resolver& r) {
    auto got = resolve_allowed_addrs(host, allow, r);
    if (!got) return "error: " + got.error();
    std::string out;
    for (const auto& ip : *got) out += (out.empty() ? "" : ",") + ip.to_string();
    return out;
}

// IPv6 forms that carry an IPv4 address are judged by that address.
TEST(ClassifyIp, EmbeddedIpv4TakesItsClass) {
    using enum AddressClass;
    const std::pair<const char*, AddressClass> cases[] = {
        // IPv4-compatible.
        {"[::127.0.0.1]", Local},
        {"::7f00:1", Local},
        {"::169.254.169.254", Forbidden},
        {"::10.0.0.1", Private},
        {"::8.8.8.8", Public},
        // IPv4-mapped, in both spellings.
        {"::ffff:7f00:1", Local},
        {"[::ffff:127.0.0.1]", Local},
        // IPv4-translated.
        {"[::ffff:0:7f00:1]", Local},
        {"::ffff:0:127.0.0.1", Local},
        {"::ffff:0:a9fe:a9fe", Forbidden},
        {"::ffff:0:c0a8:101", Private},
        {"::ffff:0:808:808", Public},
        // NAT64, well-known prefix; the local-use prefix never reaches a public host.
        {"64:ff9b::127.0.0.1", Local},
        {"64:ff9b::a9fe:a9fe", Forbidden},
        {"64:ff9b::10.1.2.3", Private},
        {"64:ff9b::8.8.8.8", Public},
        {"64:ff9b:1::808:808", Private},
        {"64:ff9a::7f00:1", Public},
        // 6to4.
        {"2002:7f00:1::", Local},
        {"2002:a9fe:a9fe::1", Forbidden},
        {"2002:c0a8:101:1::1", Private},
        {"2002:808:808::1", Public},
        // Teredo: the client's address, inverted.
        {"2001:0:4136:e378:8000:63bf:80ff:fffe", Local},
        {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", Public},
        {"2001:db8::7f00:1", Public},
        {"2003::7f00:1", Public},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(cls(text), want) << text;
    // The address rules and the redirect rule see the same classes.
    EXPECT_EQ(resolved("[::ffff:0:7f00:1]", false, answering({})),
              "error: host [::ffff:0:7f00:1] resolves to a private/loopback address; this endpoint "
              "requires explicit opt-in");
    EXPECT_EQ(resolved("[64:ff9b::a9fe:a9fe]", true, answering({})),
              "error: host not allowed: [64:ff9b::a9fe:a9fe]");
    EXPECT_EQ(resolved("6to4.test", true, answering({"2002:a9fe:a9fe::1"})),
              "error: host not allowed: 6to4.test");
    auto first = *parse_url("http://api.example/");
    EXPECT_EQ(ai_redirect_policy(false, *parse_url("http://[::127.0.0.1]/"), {first}),
              RedirectAction::Stop);
    EXPECT_EQ(ai_redirect_policy(true, *parse_url("http://[2002:a9fe:a9fe::]/"), {first}),
              RedirectAction::Stop);
}

TEST(ResolveAllowedAddrs, NamesAreJudgedByEveryAddress) {
    const std::string opt_in =
        " resolves to a private/loopback address; this endpoint requires explicit opt-in";
    auto mixed = answering({"203.0.113.5", "10.0.0.1"});
    EXPECT_EQ(resolved("api.test", false, mixed), "error: host api.test" + opt_in);
    EXPECT_EQ(resolved("api.test", true, mixed), "203.0.113.5,10.0.0.1");

    auto meta = answering({"8.8.8.8", "169.254.169.254"});
    EXPECT_EQ(resolved("rebind.test", true, meta), "error: host not allowed: rebind.test");
    EXPECT_EQ(resolved("v6.test", true, answering({"2001:db8::1", "fe80::1"})),
              "error: host not allowed: v6.test");
    EXPECT_EQ(resolved("mapped.test", true, answering({"::ffff:169.254.169.254"})),
              "error: host not allowed: mapped.test");
    EXPECT_EQ(resolved("local.test", false, answering({"127.0.0.1"})),
              "error: host local.test" + opt_in);
    EXPECT_EQ(resolved("pub.test", false, answering({"8.8.8.8", "2001:db8::1"})),
              "8.8.8.8,2001:db8::1");
    EXPECT_EQ(resolved("none.test", false, answering({})), "error: dns: no addresses");
    Resolver broken = [](const std::string&) -> Result<std::vector<IpAddr>> {
        return fail("dns: Name or service not known");
    };
    EXPECT_EQ(resolved("x.test", false, broken), "error: dns: Name or service not known");
}

TEST(ResolveAllowedAddrs, AddressLiteralsNeedNoLookup) {
    int calls = 0;
    auto r = answering({"8.8.8.8"}, &calls);
    EXPECT_EQ(resolved("169.254.169.254", true, r), "error: host not allowed: 169.254.169.254");
    EXPECT_EQ(resolved("127.0.0.1", false, r),
              "error: host 127.0.0.1 resolves to a private/loopback address; this endpoint "
              "requires explicit opt-in");
    EXPECT_EQ(resolved("127.0.0.1", true, r), "127.0.0.1");
    EXPECT_EQ(resolved("[::1]", true, r), "::1");
    EXPECT_EQ(resolved("[::ffff:a9fe:a9fe]", true, r),
              "error: host not allowed: [::ffff:a9fe:a9fe]");
    EXPECT_EQ(calls, 0);
}

TEST(ResolveAllowedAddrs, SystemLookup) {
    auto sys = system_resolver();
    auto local = resolve_allowed_addrs("localhost", false, sys);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error(),
              "host localhost resolves to a private/loopback address; this endpoint requires "
              "explicit opt-in");
    EXPECT_TRUE(resolve_allowed_addrs("localhost", true, sys));
    auto missing = resolve_allowed_addrs("no-such-host.invalid", true, sys);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("dns: ")) << missing.error();
}

std::string request_or_error(std::string method, std::map<std::string, std::string> headers) {
    auto r = build_ai_request(std::move(method), *parse_url("http://example.com/"), headers,
                              std::nullopt);
    if (!r) return "error: " + r.error();
    std::string out = r->method;
    for (const auto& [n, v] : r->headers) out += "|" + n + "=" + v;
    return out;
}

TEST(BuildAiRequest, MethodAndHeaderRules) {
    const std::tuple<std::string, std::map<std::string, std::string>, std::string> cases[] = {
        {"", {}, "error: invalid HTTP method"},
        {"GE T", {}, "error: invalid HTTP method"},
        {"PATCH", {}, "PATCH"},
        {"get", {}, "get"},
        {"POST", {{"Host", "x"}}, "error: header not allowed: Host"},
        {"POST",
         {{"Transfer-Encoding", "chunked"}},
         "error: header not allowed: Transfer-Encoding"},
        {"POST", {{"expect", "100-continue"}}, "error: header not allowed: expect"},
        {"POST", {{"X-Api-Key", "k"}}, "POST|x-api-key=k"},
        {"POST", {{"X-A", "a\r\nInjected: 1"}}, "error: header value contains control bytes: X-A"},
        {"POST",
         {{"X-A", std::string("a\0b", 3)}},
         "error: header value contains control bytes: X-A"},
        {"POST", {{"X-A", "a\x01"}}, "error: failed to parse header value"},
        {"POST", {{"X-A", "a\x7f"}}, "error: failed to parse header value"},
        {"POST", {{"X A", "v"}}, "error: invalid HTTP header name"},
        {"POST", {{"", "v"}}, "error: invalid HTTP header name"},
        {"POST",
         {{"Accept", "text/event-stream"}, {"X-U", "caf\xC3\xA9\tx"}},
         "POST|accept=text/event-stream|x-u=caf\xC3\xA9\tx"},
        {"POST", {{"X-Dup", "1"}, {"x-dup", "2"}}, "POST|x-dup=2"},
    };
    for (const auto& [method, headers, want] : cases) {
        EXPECT_EQ(request_or_error(method, headers), want) << method;
    }
}

TEST(RedirectPolicy, EachHopIsJudged) {
    using enum RedirectAction;
    auto u = [](const char* s) { return *parse_url(s); };
    const std::vector<Url> one = {u("http://api.example/start")};
    const std::tuple<bool, const char*, RedirectAction> cases[] = {
        {false, "http://api.example:9999/other", Follow},  // same name, other port
        {false, "https://api.example/x", Follow},
        {false, "http://other.example/x", Stop},
        {true, "http://other.example/x", Follow},
        {false, "http://10.0.0.5/", Stop},
        {true, "http://10.0.0.5/", Follow},
        {false, "http://8.8.8.8/", Follow},
        {false, "http://169.254.169.254/latest", Stop},
        {true, "http://169.254.169.254/latest", Stop},
        {true, "http://[::ffff:a9fe:a9fe]/", Stop},
        {true, "http://[fe80::1]/", Stop},
        {false, "http://[::1]/", Stop},
        {true, "http://metadata.google.internal/", Stop},
        {true, "ftp://api.example/", Stop},
        {true, "file:///etc/passwd", Stop},
        {true, "http://user:pw@api.example/", Stop},
    };
    for (const auto& [allow, target, want] : cases) {
        EXPECT_EQ(ai_redirect_policy(allow, u(target), one), want) << target << " " << allow;
    }
    std::vector<Url> ten(10, u("http://api.example/"));
    EXPECT_EQ(ai_redirect_policy(false, u("http://api.example/"), ten), Follow);
    ten.push_back(u("http://api.example/"));
    EXPECT_EQ(ai_redirect_policy(true, u("http://api.example/"), ten), Error);
}

TEST(ResponseHeaderPairs, LastCleanValueWins) {
    auto h = response_header_pairs({{"Set-Cookie", "a"},
                                    {"set-cookie", "b"},
                                    {"X-Utf8", "caf\xC3\xA9"},
                                    {"X-Tab", "a\tb"},
                                    {"X-Bad-Name\xC3\xA9", "v"},
                                    {"Content-Type", "text/event-stream"}});
    EXPECT_EQ(h.dump(), R"({"set-cookie":"b","x-tab":"a\tb","content-type":"text/event-stream"})");
}

TEST(CrossOriginHeaders, OnlyHarmlessOnesFollow) {
    for (const char* n : {"accept", "accept-language", "user-agent", "anthropic-version"}) {
        EXPECT_TRUE(crosses_origins(n)) << n;
    }
    for (const char* n :
         {"authorization", "cookie", "x-api-key", "api-key", "api_key", "ocp-apim-subscription-key",
          "x-portkey-virtual-key", "openai-organization", "openai-project", "x-goog-api-key",
          "http-referer", "x-title", "content-type", "Accept"}) {
        EXPECT_FALSE(crosses_origins(n)) << n;
    }
}

TEST(ProxyForUrl, EnvironmentRules) {
    auto u = [](const char* s) { return *parse_url(s); };
    const Environment env = {{"http_proxy", "http://p:3128"},
                             {"HTTPS_PROXY", "http://sp:3128"},
                             {"no_proxy", "corp.example, 10.0.0.0/8,127.0.0.1:8080,[::1]"}};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://api.example/", "http://p:3128"},    {"https://api.example/", "http://sp:3128"},
        {"http://corp.example/", std::nullopt},      {"http://a.corp.example/", std::nullopt},
        {"http://xcorp.example/", "http://p:3128"},  {"http://10.1.2.3/", std::nullopt},
        {"http://11.1.2.3/", "http://p:3128"},       {"http://127.0.0.1:8080/", std::nullopt},
        {"http://127.0.0.1:8081/", "http://p:3128"}, {"http://[::1]:5/", std::nullopt},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(proxy_for_url(u(url), env), want) << url;
    EXPECT_EQ(proxy_for_url(u("https://x.example/"), {{"ALL_PROXY", "socks5://s:1"}}),
              "socks5://s:1");
    EXPECT_EQ(
        proxy_for_url(u("https://x.example/"), {{"ALL_PROXY", "socks5://s:1"}, {"NO_PROXY", "*"}}),
        std::nullopt);
    EXPECT_EQ(proxy_for_url(u("http://x.example/"), {{"http_proxy", ""}}), std::nullopt);
}

}  // namespace
}  // namespace tavro::net
