// The checks on a request head, made before any body byte is kept: the token, Host and Origin
// (loopback_head.cpp decides on them), and the body's announced size.
#include <sys/socket.h>

#include <fmt/format.h>

#include "shell/call_builder.hpp"
#include "shell/loopback_core.hpp"

namespace tavro::shell {

namespace {

// A body on a page request is never needed; a little is tolerated.
constexpr goffset kMaxPageBody = goffset{64} << 10;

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

// Once the port is known; a listener opened anew takes the same port.
void LoopbackServer::Core::set_own_names() {
    own = OwnNames::of_port(port);
}

// Runs once the request head is in, before any body byte is kept: whoever lacks the token, or
// announces a body larger than the command takes, is answered and cut off here.
void LoopbackServer::Core::early(SoupServerMessage* msg, const char* path_c) {
    const std::string_view path = path_c ? path_c : "/";
    const bool socket = path == kSocketPath;
    const bool call = !socket && path.starts_with(kIpcPrefix);
    auto* headers = soup_server_message_get_request_headers(msg);
    // A request line of absolute form names the host itself, over the Host header: the address
    // the server built for the request must be ours too.
    GUri* uri = soup_server_message_get_uri(msg);
    const char* uri_host = uri ? g_uri_get_host(uri) : nullptr;
    const std::string address = uri_host ? fmt::format("{}:{}", uri_host, g_uri_get_port(uri)) : "";
    // A repeated Host or Origin reads as its copies joined by ", ", which is none of our names:
    // which copy counts is never up to the sender.
    const RequestHead head{path, soup_message_headers_get_list(headers, "Host"),
                           soup_message_headers_get_list(headers, "Origin"),
                           soup_message_headers_get_one(headers, "Authorization"),
                           uri_host ? address.c_str() : nullptr};
    GSocket* const conn = socket_of(msg);
    const int fd = fd_of(conn);
    if (!head_allowed(head, own, token)) {
        refuse(msg, fd, SOUP_STATUS_FORBIDDEN, "Forbidden");
        cut_connection(conn);
        return;
    }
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
        refuse(msg, fd, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
               fmt::format("Request body too large: {} bytes (limit {})", length, limit));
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
