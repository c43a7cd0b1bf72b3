/*
 * Plays the client side of HTTP/1.1 and WebSocket by hand on blocking sockets, so a test sees what
 * the server really sends. Both paths begin alike: connect_to opens the socket, request_text
 * writes the request as far as its headers, the caller adds its own headers and the closing blank
 * line, and read_head parses the reply's head. Bytes received past that head are handed on: http()
 * reads on from them until the stream ends, while WsClient keeps them as the start of its frame
 * buffer. WsClient::open has to come before its other calls, which all use the socket it stores.
 */
#pragma once
// A small HTTP and WebSocket client over plain sockets, for the loopback transport's tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace tavro::test {

using tavro::Json;

// `window`: a receive buffer that small (set before connecting), so the server cannot write
// far ahead of what is read.
inline int connect_to(uint16_t port, int window = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (window > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // A hung server fails the test instead of hanging it.
    timeval tv{30, 0};
    // The limit holds for each recv, not for the whole exchange. When it runs out recv returns -1,
    // which the read loops here treat like the end of the stream.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// One send may take only part of the data, so the view shrinks by what was taken until it is
// empty. MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would kill the
// test program. An error is not reported, so the caller notices it only by the reply.
inline void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<size_t>(n));
    }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// A status of 0 means that no complete head arrived. Repeated headers are all kept, and lookups
// must use lower-case names because read_head stores them that way.
struct Response {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    Json json() const { return Json::parse(body); }
};

// The result ends after the last header line, without the blank line, so callers can add more
// headers and must close the head themselves. A Host given by the caller, in any letter case,
// replaces the default one.
inline std::string request_text(uint16_t port, const std::string& method, const std::string& target,
                                const Headers& headers, const std::string& body) {
    std::string req = method + " " + target + " HTTP/1.1\r\n";
    bool host = false;
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), "host") == 0) host = true;
        req += k + ": " + v + "\r\n";
    }
    if (!host) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    return req;
}

// Reads the status line and headers; leaves what follows in `rest`.
inline Response read_head(int fd, std::string& rest) {
    Response r;
    std::string buf;
    size_t end;
    char chunk[4096];
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return r;
        buf.append(chunk, static_cast<size_t>(n));
    }
    // One recv can bring the head and the start of the body together; skipping the four bytes of
    // the blank line keeps that start for the caller.
    rest = buf.substr(end + 4);
    std::string head = buf.substr(0, end);
    size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // In "HTTP/1.1 206 Partial Content" the first space is at 8, so the three characters from 9 on
    // give 206.
    r.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        // The last header line has lost its line end to the cut above, so it runs to the end of
        // the head.
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        // tolower is undefined for negative values, hence the detour through unsigned char.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace(name, value);
        pos = e + 2;
    }
    return r;
}

inline Response http(uint16_t port, const std::string& method, const std::string& target,
                     Headers headers = {}, const std::string& body = "") {
    int fd = connect_to(port);
    EXPECT_GE(fd, 0);
    std::string req = request_text(port, method, target, headers, body);
    // The read loop below stops only at the end of the stream, so the server is asked to close
    // after its reply.
    req += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    req += body;
    send_all(fd, req);
    std::string rest;
    Response r = read_head(fd, rest);
    char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        rest.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    // A reply without this header keeps everything read up to the end of the stream.
    if (r.has("content-length")) {
        const size_t length = std::stoul(r.header("content-length"));
        EXPECT_LE(rest.size(), length) << "bytes past the Content-Length";
        rest.resize(length);
    }
    r.body = std::move(rest);
    return r;
}

struct Frame {
    int opcode = -1;  // 1 text, 2 binary, 8 close; -1 when the stream ended
    std::string data;
    Json json() const { return Json::parse(data); }
};

// One connection, owned from open to the destructor. buf_ holds bytes that were received but not
// yet returned as frames.
class WsClient {
  public:
    // Performs the handshake; the HTTP status is 101 on success.
    int open(uint16_t port, const std::string& target, Headers headers = {}) {
        fd_ = connect_to(port);
        std::string req = request_text(port, "GET", target, headers, "");
        req +=
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n";
        send_all(fd_, req);
        // The server may send its first frame right behind the 101 head; those bytes land in buf_
        // and are not lost.
        Response r = read_head(fd_, buf_);
        return r.status;
    }
    ~WsClient() {
        if (fd_ >= 0) close(fd_);
    }

    // Pings are skipped without an answer. At the end of the stream the frame has opcode -1, so a
    // loop over next() must check for it.
    Frame next() {
        for (;;) {
            Frame f = read_frame();
            if (f.opcode == 9 || f.opcode == 10) continue;  // pings and pongs
            return f;
        }
    }

    void send_close() {
        // A masked close frame with status 1000 and a zero mask.
        const char frame[] = {'\x88', '\x82', 0, 0, 0, 0, '\x03', '\xe8'};
        // The explicit size matters: the frame contains zero bytes, at which a view made from the
        // pointer alone would stop.
        send_all(fd_, std::string_view(frame, sizeof frame));
    }

    void shutdown_both() { ::shutdown(fd_, SHUT_RDWR); }

    // A masked text frame (zero mask) of at most 125 bytes.
    void send_text(std::string_view text) {
        // The second byte is the mask bit plus the length, 0x85 for five characters. Lengths of
        // 126 and 127 announce a longer header, hence the limit.
        std::string frame = {'\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
        frame += text;
        send_all(fd_, frame);
    }

  private:
    // Makes buf_ at least n bytes long, counted from its front and not in addition to what is
    // there. Surplus stays for the next frame.
    bool need(size_t n) {
        char chunk[65536];
        while (buf_.size() < n) {
            ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            buf_.append(chunk, static_cast<size_t>(got));
        }
        return true;
    }

    Frame read_frame() {
        Frame f;
        if (!need(2)) return f;
        const auto b0 = static_cast<unsigned char>(buf_[0]);
        const auto b1 = static_cast<unsigned char>(buf_[1]);
        EXPECT_TRUE(b0 & 0x80) << "fragmented frame";
        EXPECT_FALSE(b1 & 0x80) << "the server masked a frame";
        uint64_t len = b1 & 0x7f;
        size_t header = 2;
        // 126 announces a two-byte length and 127 an eight-byte one, high byte first: the bytes 1
        // and 44 give 1 * 256 + 44 = 300.
        if (len == 126 || len == 127) {
            header = len == 126 ? 4 : 10;
            if (!need(header)) return f;
            len = 0;
            for (size_t i = 2; i < header; ++i)
                len = (len << 8) | static_cast<unsigned char>(buf_[i]);
        }
        // The opcode is set only once the whole payload is here, so a frame cut off midway comes
        // back as -1.
        if (!need(header + len)) return f;
        f.opcode = b0 & 0x0f;
        f.data = buf_.substr(header, len);
        buf_.erase(0, header + len);
        return f;
    }

    int fd_ = -1;
    std::string buf_;
};

}  // namespace tavro::test
