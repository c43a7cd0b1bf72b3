#pragma once
// Who may reach what over the loopback transport, decided on the values the HTTP server read
// from a request's head: the path, Host, Origin and the token.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::shell {

// The page's event socket.
inline constexpr std::string_view kSocketPath = "/ipc/socket";

// Our own address, by number and by name ("127.0.0.1:<port>", "localhost:<port>"), and the
// origins of our pages there.
struct OwnNames {
    std::string hosts[2], origins[2];
    static OwnNames of_port(uint16_t port);
};

// A request's head; a header is null when the request has none.
struct RequestHead {
    std::string_view path;  // the URL path as sent (percent-encoded)
    const char* host = nullptr;
    const char* origin = nullptr;
    const char* authorization = nullptr;
    // "host:port" of the address the server built for the request (the request line's own
    // host when it names one, else Host's).
    const char* address = nullptr;
};

// Media elements cannot send headers, so their addresses carry the token in front of the
// path: "/~<token>/local-file/...". The path behind it, or nothing without such a prefix.
std::optional<std::string_view> path_behind_token(std::string_view path, std::string_view token);

// A Host or request address other than ours means DNS rebinding or a request meant for someone
// else; an Origin, when present, must be our own page's.
bool from_own_page(const RequestHead& head, const OwnNames& own);

// Authorization carries "Bearer <token>".
bool has_bearer_token(const char* authorization, std::string_view token);

// Whether a request may go on past its head: it comes from our own page, and a command call or
// a local file also carries the token (a local file may carry it in front of its path). The
// pages themselves need no token, nor does the page socket, which must send it first thing.
bool head_allowed(const RequestHead& head, const OwnNames& own, std::string_view token);

}  // namespace tavro::shell
