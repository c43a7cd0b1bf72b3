/*
 * Decides from a request's head alone whether it may go on. head_allowed picks out calls and local
 * files by path, then joins from_own_page with the token checks on header and path. No state is
 * kept; the accepted names must first be built from the port.
 */
#include "shell/loopback_head.hpp"

#include <fmt/format.h>

#include "base/random.hpp"
#include "base/text.hpp"
#include "shell/call_builder.hpp"
#include "shell/local_files.hpp"

namespace tavro::shell {

namespace {
constexpr auto iequals = text::iequals_ascii;
}  // namespace

OwnNames OwnNames::of_port(uint16_t port) {
    OwnNames own;
    own.hosts[0] = fmt::format("127.0.0.1:{}", port);
    own.hosts[1] = fmt::format("localhost:{}", port);
    for (int i = 0; i < 2; ++i) own.origins[i] = "http://" + own.hosts[i];
    return own;
}

std::optional<std::string_view> path_behind_token(std::string_view path, std::string_view token) {
    if (!path.starts_with("/~")) return std::nullopt;
    // With token "abc", "/~abc/local-file/x" gives end = 5, compares "abc" and returns
    // "/local-file/x", its leading slash kept for the prefix test.
    const size_t end = path.find('/', 2);
    if (end == std::string_view::npos || !same_secret(path.substr(2, end - 2), token)) {
        return std::nullopt;
    }
    return path.substr(end);
}

bool from_own_page(const RequestHead& head, const OwnNames& own) {
    const auto one_of = [](const char* value, const std::string(&names)[2]) {
        return iequals(value, names[0]) || iequals(value, names[1]);
    };
    // A missing Host or address is refused, before iequals could see a null; only Origin may be
    // absent.
    if (!head.host || !one_of(head.host, own.hosts)) return false;
    if (!head.address || !one_of(head.address, own.hosts)) return false;
    return !head.origin || one_of(head.origin, own.origins);
}

bool has_bearer_token(const char* authorization, std::string_view token) {
    if (!authorization) return false;
    const std::string_view v = text::trim(authorization);
    // More than 7 characters after trimming means that an empty token is never compared.
    return v.size() > 7 && iequals(v.substr(0, 7), "Bearer ") &&
           same_secret(text::trim(v.substr(7)), token);
}

bool head_allowed(const RequestHead& head, const OwnNames& own, std::string_view token) {
    const std::string_view path = head.path;
    const bool socket = path == kSocketPath;
    const bool call = !socket && path.starts_with(kIpcPrefix);
    const bool file = path.starts_with(kLocalFilePrefix) || path.starts_with("/~");
    const bool bearer = has_bearer_token(head.authorization, token);
    // Without the header, a "/~" path passes only if its token matches and a local-file path
    // follows.
    const bool file_ok =
        !file || bearer ||
        path_behind_token(path, token).value_or(std::string_view{}).starts_with(kLocalFilePrefix);
    return from_own_page(head, own) && (!call || bearer) && file_ok;
}

}  // namespace tavro::shell
