/*
 * Turns URL text into a normalized Url and writes it back out. parse_url cleans the input, looks
 * for a scheme and hands the remainder to the authority, file or relative parser, or treats it as
 * a path without a host. Those branches meet again in the helpers for path, query and fragment,
 * which percent-encode what they store. Hosts of special schemes are decoded, converted to ASCII
 * and then classed as IPv4 or domain, so different spellings of one address compare equal. The
 * helpers work on views into the cleaned string, and the Url owns copies of what it keeps.
 */
#include "modules/net/url.hpp"
#include "base/text.hpp"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace tavro::net {
namespace {

// The header lists these texts as the errors of parse_url, so a change of wording has to be made
// in both places.
constexpr char kEmptyHost[] = "empty host";
constexpr char kBadIdn[] = "invalid international domain name";
constexpr char kBadPort[] = "invalid port number";
constexpr char kBadIpv4[] = "invalid IPv4 address";
constexpr char kBadIpv6[] = "invalid IPv6 address";
constexpr char kBadDomainChar[] = "invalid domain character";
constexpr char kRelative[] = "relative URL without a base";

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
using text::ascii_lower;

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string preprocess(std::string_view in) {
    size_t b = 0, e = in.size();
    while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
    std::string out;
    out.reserve(e - b);
    for (size_t i = b; i < e; ++i) {
        char c = in[i];
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// ---- percent-encoding ----

enum class EncodeSet { c0, fragment, query, special_query, path };

// The percent sign is in none of the sets, so an escape already in the input passes through
// unchanged and "%20" does not become "%2520". Control bytes, DEL and the bytes of non-ASCII
// characters are encoded under every set.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    switch (set) {
        case EncodeSet::c0:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query:
            // Special schemes differ from the plain query set only in the apostrophe.
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                   c == '`' || c == '{' || c == '}';
    }
    return false;
}

std::string encode(std::string_view s, EncodeSet set) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // The cast comes before the formatting because char may be signed; the UTF-8 bytes C3 A9
        // must come out as "%C3%A9", not as negative numbers.
        auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += fmt::format("%{:02X}", c);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    // Dereferenced without a check, which relies on url_decode returning a value whenever bad
    // escapes are to be kept.
    return *text::url_decode(s, text::BadEscape::Keep);
}

// ---- IPv4 ----

// One part of an IPv4 host: decimal, 0x hex or leading-zero octal. Values above 2^32 are
// clamped (they fail anyway).
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part is no number, so "1..2" fails. A bare "0x" is different: its prefix is removed
    // below and the empty remainder counts as 0.
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        // A lone "0" does not get here because of the length test and stays decimal. "010" becomes
        // octal 8, while "08" fails on the digit 8.
        s.remove_prefix(1);
        radix = 8;
    }
    uint64_t v = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= radix || (radix != 16 && !is_digit(c))) return std::nullopt;
        v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        // The clamp keeps the next multiplication far from the 64-bit limit however long the input
        // is. 2^33 is above the largest limit in parse_ipv4, so a clamped value is still refused
        // there.
        if (v > (1ull << 33)) v = 1ull << 33;
    }
    return v;
}

// Returns at least one part, even for empty input, so callers may use back() without a check. The
// parts are views into `s`, and "a." gives "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Decides whether a host has to be an IPv4 address. If its last part is numeric, parse_host
// reports a failed IPv4 parse as an error and does not fall back to a domain. One trailing dot is
// ignored, so "1.2.3.4." counts too.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last one fills all the bytes the earlier ones leave open.
// "127.1" has two parts, so 127 goes to the top byte and 1 to the low three, giving 127.0.0.1.
std::optional<uint32_t> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> nums;
    for (auto p : parts) {
        auto n = parse_ipv4_number(p);
        if (!n) return std::nullopt;
        nums.push_back(*n);
    }
    for (size_t i = 0; i + 1 < nums.size(); ++i) {
        if (nums[i] > 255) return std::nullopt;
    }
    // The last part may use 5 - n bytes for n parts: below 2^32 for a single part, below 2^24 for
    // two and below 256 for four. With the earlier parts capped at 255 the shifted values never
    // overlap, so the sum fits 32 bits.
    const uint64_t limit = 1ull << (8 * (5 - nums.size()));
    if (nums.back() >= limit) return std::nullopt;
    uint64_t v = nums.back();
    for (size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
    return static_cast<uint32_t>(v);
}

std::string serialize_ipv4(uint32_t v) {
    return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
}

// ---- IPv6 ----

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
    // Starts as all zeros, so the pieces that "::" stands for need no writing; the final swaps
    // only move the pieces after it into place.
    std::array<uint16_t, 8> a{};
    // `piece` is the index of the next piece to fill. `compress` is the index just after the "::",
    // or -1 while none has been seen.
    int piece = 0, compress = -1;
    size_t p = 0;
    // Reading past the end gives -1, which equals no character, so the lookahead below needs no
    // length checks.
    auto at = [&](size_t i) -> int {
        return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
    };
    if (at(p) == ':') {
        // A leading colon is valid only as the first half of "::".
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        // Checked before any write in this round, so `piece` stays a valid index. It also refuses
        // a ninth piece.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave the number of zeros in each gap undecided.
            if (compress != -1) return std::nullopt;
            ++p;
            // The "::" itself takes up one piece, so it stands for at least one zero and cannot be
            // added to eight written pieces.
            ++piece;
            compress = piece;
            continue;
        }
        int value = 0, length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + hex_value(static_cast<char>(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            // The digits were read as hex before the dot showed that this is an IPv4 tail. The
            // position goes back so that they are read again as decimal.
            p -= static_cast<size_t>(length);
            // The IPv4 tail fills two pieces, so it must start at piece 6 or earlier.
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (at(p) != -1) {
                int v4 = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    int n = at(p) - '0';
                    if (v4 == -1) {
                        v4 = n;
                    } else if (v4 == 0) {
                        // A second digit after 0 is refused, so "01" fails here although the plain
                        // IPv4 parser reads leading zeros as octal.
                        return std::nullopt;
                    } else {
                        v4 = v4 * 10 + n;
                    }
                    if (v4 > 255) return std::nullopt;
                    ++p;
                }
                // Two numbers share one piece: for "192.168" the piece is first 192, then 192 *
                // 256 + 168, which is c0a8. The index therefore moves on only after the second and
                // fourth number.
                a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", has no piece after it. In "1::" the second
            // colon is still there and the next round handles it.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        a[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // Counts the pieces written after the "::". They are moved to the end from the last one
        // backwards: for "1::2" the 2 sits at index 2, `compress` is 2, one swap is due, and it
        // exchanges indexes 2 and 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(a[piece], a[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" all eight pieces have to be written out.
        return std::nullopt;
    }
    return a;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is compressed.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        // Starting from a length of 1 leaves a single zero uncompressed, and the strict comparison
        // keeps the first of two equal runs.
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (i == best) {
            // The piece before the run has already written its colon, so one more is enough,
            // except at the start. 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3", and all zeros become
            // "::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", a[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- hosts ----

bool forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}
// Stricter than the host check above: a percent sign left after decoding, the other control
// characters and DEL are refused as well.
bool forbidden_domain_char(unsigned char c) {
    return forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

Result<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string low = ascii_lower(domain);
    bool punycode = low.starts_with("xn--") || low.find(".xn--") != std::string::npos;
    // Plain ASCII names need only lower-casing. A name with an "xn--" label goes through the
    // library even when it is ASCII, so that the encoded label is checked too.
    if (ascii && !punycode) return low;
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK || !out) {
        if (out) idn2_free(out);
        return fail(kBadIdn);
    }
    // Copied before the buffer is released; libidn2 allocated it, so it has to go back through
    // idn2_free.
    std::string result = ascii_lower(out);
    idn2_free(out);
    return result;
}

struct Host {
    HostKind kind;
    std::string text;
};

// The order of the steps matters: brackets select IPv6 first, non-special schemes keep their host
// as opaque text, and only special schemes get decoding, IDNA and the IPv4 test.
Result<Host> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return fail(kBadIpv6);
        // A lone "[" has already failed the closing-bracket test, so the input has at least two
        // characters and the length cannot wrap.
        auto a = parse_ipv6(input.substr(1, input.size() - 2));
        if (!a) return fail(kBadIpv6);
        return Host{HostKind::ipv6, serialize_ipv6(*a)};
    }
    if (!special) {
        for (char c : input) {
            if (forbidden_host_char(static_cast<unsigned char>(c))) return fail(kBadDomainChar);
        }
        // Escapes in an opaque host are kept, not decoded, and the text is not lower-cased.
        return Host{input.empty() ? HostKind::empty : HostKind::opaque,
                    encode(input, EncodeSet::c0)};
    }
    if (input.empty()) return fail(kEmptyHost);
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return ascii.take_error();
    if (ascii->empty()) return fail(kEmptyHost);
    // Runs on the decoded name, since decoding can bring delimiters to light: "a%2Fb" turns into
    // "a/b" and is refused here.
    for (char c : *ascii) {
        if (forbidden_domain_char(static_cast<unsigned char>(c))) return fail(kBadDomainChar);
    }
    if (ends_in_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return fail(kBadIpv4);
        return Host{HostKind::ipv4, serialize_ipv4(*v4)};
    }
    return Host{HostKind::domain, *ascii};
}

// ---- paths ----

bool is_slash(char c, bool special) {
    return c == '/' || (special && c == '\\');
}

// Escaped dots count as dots, here and in double_dot, so "%2e%2e" climbs a level just as ".." does
// and is not left in the path.
bool single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool double_dot(std::string_view s) {
    std::string l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Appends the segments of `text` (a path, with or without its leading slash) to `segments`,
// resolving "." and "..".
void push_path(std::vector<std::string>& segments, std::string_view text, bool special) {
    // Only one leading slash is dropped. A second one yields an empty segment, which is kept:
    // "//a" stays "//a".
    if (!text.empty() && is_slash(text.front(), special)) text.remove_prefix(1);
    std::vector<std::string_view> tokens;
    size_t start = 0;
    // Runs one step past the end so that the last token is stored too. Empty text therefore gives
    // one empty token, which becomes the path "/".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_slash(text[i], special)) {
            tokens.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        bool last = i + 1 == tokens.size();
        if (double_dot(tokens[i])) {
            // A ".." at the root has nothing to remove and is ignored, so the path cannot climb
            // above "/".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end names a directory, and the empty segment keeps its trailing
            // slash: "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (single_dot(tokens[i])) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(encode(tokens[i], EncodeSet::path));
        }
    }
}

std::string join_path(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    // No segments and a single empty segment both give "/".
    return out.empty() ? "/" : out;
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    // Skips the leading slash that join_path wrote. "/a/b/" gives "a", "b" and an empty segment,
    // which stands for the trailing slash.
    size_t start = 1;
    for (;;) {
        size_t slash = path.find('/', start);
        out.push_back(
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// Query and fragment of `rest`, which starts with '?' or '#'.
void parse_query_fragment(Url& url, std::string_view rest) {
    // `rest` must not be empty. For "?a=1#top" the '#' is at 4, the query is the 3 characters
    // after the '?', and "#top" is left for the fragment. A bare "?" sets an empty query, which
    // href still writes, unlike an absent one.
    if (rest.front() == '?') {
        size_t h = rest.find('#');
        url.query = encode(rest.substr(1, h == std::string_view::npos ? rest.npos : h - 1),
                           url.special() ? EncodeSet::special_query : EncodeSet::query);
        if (h == std::string_view::npos) return;
        rest.remove_prefix(h);
    }
    url.fragment = encode(rest.substr(1), EncodeSet::fragment);
}

// Path, query and fragment of `rest` (which begins right after the authority); the path's
// segments go after `segments`.
void parse_tail(Url& url, std::string_view rest, std::vector<std::string> segments) {
    const bool special = url.special();
    size_t q = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, q);
    // Special URLs get at least "/", while other schemes may keep an empty path.
    if (!path.empty() || special) {
        push_path(segments, path, special);
        url.path = join_path(segments);
    } else {
        url.path.clear();
    }
    if (q != std::string_view::npos) parse_query_fragment(url, rest.substr(q));
}

// Authority and what follows it, for `rest` after the scheme's slashes.
Result<Url> parse_authority(std::string scheme, std::string_view rest) {
    Url url;
    url.scheme = std::move(scheme);
    // special() reads the scheme, so the scheme has to be stored first.
    const bool special = url.special();
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end], special) && rest[end] != '?' &&
           rest[end] != '#') {
        ++end;
    }
    std::string_view auth = rest.substr(0, end);
    rest.remove_prefix(end);
    size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = auth.substr(0, at);
        size_t colon = info.find(':');
        url.username = std::string(info.substr(0, colon));
        if (colon != std::string_view::npos) url.password = std::string(info.substr(colon + 1));
        auth.remove_prefix(at + 1);
    }
    // The port starts at the first colon outside brackets.
    size_t colon = std::string_view::npos;
    bool bracket = false;
    // Colons inside brackets belong to an IPv6 address. In "[::1]:8080" the one that counts is at
    // position 5.
    for (size_t i = 0; i < auth.size(); ++i) {
        if (auth[i] == '[') bracket = true;
        if (auth[i] == ']') bracket = false;
        if (auth[i] == ':' && !bracket) {
            colon = i;
            break;
        }
    }
    std::string_view host_text = auth.substr(0, colon);
    if (special && host_text.empty()) return fail(kEmptyHost);
    if (colon != std::string_view::npos) {
        std::string_view port = auth.substr(colon + 1);
        // A colon with nothing after it is accepted and means no port was given.
        if (!port.empty()) {
            const auto v = text::parse_unsigned<uint16_t>(port);
            if (!v) return fail(kBadPort);
            if (default_port(url.scheme) != *v) url.port = *v;
        }
    }
    auto host = parse_host(host_text, special);
    if (!host) return host.take_error();
    url.host_kind = host->kind;
    url.host = std::move(host->text);
    parse_tail(url, rest, {});
    return url;
}

Result<Url> parse_file(std::string_view rest) {
    Url url;
    url.scheme = "file";
    if (rest.size() >= 2 && is_slash(rest[0], true) && is_slash(rest[1], true)) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/\\?#");
        std::string_view host_text = rest.substr(0, end);
        // find_first_of gives npos when only a host follows, and remove_prefix must not be given
        // more than the size.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        url.host_kind = HostKind::empty;
        if (!host_text.empty()) {
            auto host = parse_host(host_text, true);
            if (!host) return host.take_error();
            if (host->text != "localhost") {
                url.host_kind = host->kind;
                url.host = std::move(host->text);
            }
        }
    } else {
        url.host_kind = HostKind::empty;
    }
    parse_tail(url, rest, {});
    return url;
}

Result<Url> parse_relative(std::string_view in, const Url& base) {
    // A base with an opaque path has no segments to resolve against; only a new fragment can be
    // applied to it.
    if (base.opaque_path) {
        if (in.empty() || in.front() != '#') return fail(kRelative);
        Url url = base;
        parse_query_fragment(url, in);
        return url;
    }
    const bool special = base.special();
    if (in.size() >= 2 && is_slash(in[0], special) && is_slash(in[1], special)) {
        std::string_view rest = in.substr(2);
        if (special) {
            while (!rest.empty() && is_slash(rest.front(), true)) rest.remove_prefix(1);
        }
        // Two leading slashes name a new authority, so only the scheme is taken from the base. Its
        // credentials, port, path and query do not carry over.
        return parse_authority(base.scheme, rest);
    }
    // Starts as a copy, so host, port and credentials stay. Each case below replaces more than the
    // last: empty input drops just the fragment, "?x" replaces the query, and a path replaces both
    // path and query.
    Url url = base;
    url.fragment.reset();
    if (in.empty()) return url;
    if (in.front() == '#') {
        parse_query_fragment(url, in);
        return url;
    }
    if (in.front() == '?') {
        url.query.reset();
        parse_query_fragment(url, in);
        return url;
    }
    url.query.reset();
    std::vector<std::string> segments;
    if (!is_slash(in.front(), special)) {
        segments = split_path(base.path);
        // The last segment of the base is its file name and gives way to the new path. Against
        // "/a/b", "c" gives "/a/c"; against "/a/b/" the removed segment is empty and the result is
        // "/a/b/c".
        if (!segments.empty()) segments.pop_back();
    }
    parse_tail(url, in, std::move(segments));
    return url;
}

}  // namespace

bool Url::special() const {
    return is_special_scheme(scheme);
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

uint16_t Url::port_or_default() const {
    if (port) return *port;
    // 0 stands for a scheme without a default port.
    return default_port(scheme).value_or(0);
}

std::string Url::href(bool with_fragment) const {
    std::string out = scheme + ":";
    if (has_host()) {
        out += "//";
        if (has_credentials()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (port) out += fmt::format(":{}", *port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (with_fragment && fragment) out += "#" + *fragment;
    return out;
}

std::string Url::target() const {
    // A request line needs a path, so an empty one is sent as "/". The fragment is left out.
    std::string out = path.empty() ? "/" : path;
    if (query) out += "?" + *query;
    return out;
}

bool Url::same_origin(const Url& o) const {
    // The effective port is compared, not the stored one, which is absent when it is the default.
    // User name and password play no part.
    return scheme == o.scheme && host == o.host && port_or_default() == o.port_or_default();
}

Result<Url> parse_url(std::string_view raw, const Url* base) {
    const std::string in = preprocess(raw);
    size_t colon = std::string::npos;
    // A scheme starts with a letter and runs up to the first colon, with no other delimiter before
    // it. "localhost:8080" therefore reads as scheme "localhost" with the opaque path "8080",
    // while "a/b:c" has no scheme.
    if (!in.empty() && is_alpha(in[0])) {
        size_t i = 1;
        while (i < in.size() && (is_alpha(in[i]) || is_digit(in[i]) || in[i] == '+' ||
                                 in[i] == '-' || in[i] == '.')) {
            ++i;
        }
        if (i < in.size() && in[i] == ':') colon = i;
    }
    if (colon == std::string::npos) {
        if (!base) return fail(kRelative);
        return parse_relative(in, *base);
    }
    std::string scheme = ascii_lower(std::string_view(in).substr(0, colon));
    std::string_view rest = std::string_view(in).substr(colon + 1);
    // Tested before the other special schemes because a file URL may have an empty host, which
    // parse_authority refuses.
    if (scheme == "file") return parse_file(rest);
    if (is_special_scheme(scheme)) {
        // "http:path" is relative to a base of the same scheme.
        if (base && base->scheme == scheme && (rest.empty() || !is_slash(rest[0], true))) {
            return parse_relative(rest, *base);
        }
        while (!rest.empty() && is_slash(rest.front(), true)) rest.remove_prefix(1);
        return parse_authority(std::move(scheme), rest);
    }
    // Other schemes need exactly two slashes to introduce a host, and any further slash already
    // belongs to the path.
    if (rest.starts_with("//")) return parse_authority(std::move(scheme), rest.substr(2));
    Url url;
    url.scheme = std::move(scheme);
    if (!rest.empty() && rest.front() == '/') {
        parse_tail(url, rest, {});
        return url;
    }
    // With no leading slash the text is not a hierarchy, as in "mailto:a@b". Dots are not
    // resolved, and only the smallest encode set applies.
    url.opaque_path = true;
    size_t q = rest.find_first_of("?#");
    url.path = encode(rest.substr(0, q), EncodeSet::c0);
    if (q != std::string_view::npos) parse_query_fragment(url, rest.substr(q));
    return url;
}

}  // namespace tavro::net
