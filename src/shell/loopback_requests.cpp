// The checks on a request head, made before any body byte is kept: the token, Host and Origin,
// and the body's announced size.
#include <sys/socket.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "shell/call_builder.hpp"
#include "shell/local_files.hpp"
#include "shell/loopback_core.hpp"

namespace tavro::shell {

namespace {

// A body on a page request is never needed; a little is tolerated.
constexpr goffset kMaxPageBody = goffset{64} << 10;

constexpr auto iequals = text::iequals_ascii;

// Answers a request at once, before its body is read (the caller then cuts the connection).
void refuse(SoupServerMessage* msg, int fd, guint status, std::string_view text) {
    const std::string body = std::string(text) + "\n";
    const std::string answer = fmt::format(
        "HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: {}\r\nX-Content-Type-Options: nosniff\r\n\r\n{}",
        status, text, body.size(), body);
    LoopbackServer::Core::set_text(msg, status, "text/plain; charset=utf-8", body);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                 "close");
    if (fd >= 0) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// A name other than ours means DNS rebinding or a request meant for someone else; an Origin,
// when present, must be our own page's. A repeated Host or Origin reads as its copies joined
// by ", ", which is none of our names: which copy counts is never up to the sender.
bool LoopbackServer::Core::from_here(SoupServerMessage* msg) const {
    auto* headers = soup_server_message_get_request_headers(msg);
    const auto one_of = [](std::string_view value, const std::string(&own)[2]) {
        return iequals(value, own[0]) || iequals(value, own[1]);
    };
    const char* host = soup_message_headers_get_list(headers, "Host");
    if (!host || !one_of(host, own_hosts)) return false;
    // A request line of absolute form names the host itself, over the Host header.
    GUri* uri = soup_server_message_get_uri(msg);
    const char* uri_host = uri ? g_uri_get_host(uri) : nullptr;
    if (!uri_host || !one_of(fmt::format("{}:{}", uri_host, g_uri_get_port(uri)), own_hosts)) {
        return false;
    }
    const char* origin = soup_message_headers_get_list(headers, "Origin");
    return !origin || one_of(origin, own_origins);
}

// Once the port is known; a listener opened anew takes the same port.
void LoopbackServer::Core::set_own_names() {
    own_hosts[0] = fmt::format("127.0.0.1:{}", port);
    own_hosts[1] = fmt::format("localhost:{}", port);
    for (int i = 0; i < 2; ++i) own_origins[i] = "http://" + own_hosts[i];
}

bool LoopbackServer::Core::has_token(SoupServerMessage* msg) const {
    auto* headers = soup_server_message_get_request_headers(msg);
    const char* auth = soup_message_headers_get_one(headers, "Authorization");
    if (!auth) return false;
    std::string_view v = text::trim(auth);
    return v.size() > 7 && iequals(v.substr(0, 7), "Bearer ") &&
           same_secret(text::trim(v.substr(7)), token);
}

std::optional<std::string_view> LoopbackServer::Core::behind_token(std::string_view path,
                                                                   std::string_view token) {
    if (!path.starts_with("/~")) return std::nullopt;
    const size_t end = path.find('/', 2);
    if (end == std::string_view::npos || !same_secret(path.substr(2, end - 2), token)) {
        return std::nullopt;
    }
    return path.substr(end);
}

// Runs once the request head is in, before any body byte is kept: whoever lacks the token, or
// announces a body larger than the command takes, is answered and cut off here.
void LoopbackServer::Core::early(SoupServerMessage* msg, const char* path_c) {
    const std::string_view path = path_c ? path_c : "/";
    const bool socket = path == kSocketPath;
    const bool call = !socket && path.starts_with(kIpcPrefix);
    // Local files need the token too: as a bearer header, or in front of their path.
    const bool file = path.starts_with(kLocalFilePrefix) || path.starts_with("/~");
    const bool file_ok =
        !file || has_token(msg) ||
        behind_token(path, token).value_or(std::string_view{}).starts_with(kLocalFilePrefix);
    GSocket* const conn = socket_of(msg);
    const int fd = fd_of(conn);
    if (!from_here(msg) || (call && !has_token(msg)) || !file_ok) {
        refuse(msg, fd, SOUP_STATUS_FORBIDDEN, "Forbidden");
        cut_connection(conn);
        return;
    }
    auto* headers = soup_server_message_get_request_headers(msg);
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    if (encoding != SOUP_ENCODING_NONE && encoding != SOUP_ENCODING_CONTENT_LENGTH) {
        // Bodies are taken whole: their size must be known up front.
        refuse(msg, fd, SOUP_STATUS_LENGTH_REQUIRED, "Length Required");
        cut_connection(conn);
        return;
    }
    const goffset length = encoding == SOUP_ENCODING_CONTENT_LENGTH
                               ? soup_message_headers_get_content_length(headers)
                               : 0;
    goffset limit = kMaxPageBody;
    if (call) {
        auto name = ipc_command_name(path);
        limit = static_cast<goffset>(max_call_body(name ? *name : ""));
    }
    if (length > limit) {
        // The page's own oversized call: the answer must reach it before the connection ends,
        // and a connection closed with unread bytes is reset, answer and all. So the body is
        // read and dropped (never kept) for a moment, then the connection is cut.
        soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
        refuse(msg, fd, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "Request body too large");
        if (fd >= 0) ::shutdown(fd, SHUT_WR);
        set_phase(conn, Phase::Linger);
        return;
    }
    // Keep-alive connections that the client closes are left half-closed by the HTTP server:
    // one request per connection.
    if (!socket) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                     "close");
    }
    set_phase(conn, Phase::Body);
}

}  // namespace tavro::shell
