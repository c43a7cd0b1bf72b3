/*
 * Answers HTTP/1.1 requests inside a test process and records them for the test to check.
 * TestServer accepts connections on one thread and gives each its own worker, which does the TLS
 * handshake if there is a certificate, parses one request into a SeenRequest, records it and calls
 * the handler with a ServerConn to write on. The connection is closed when the handler returns, so
 * it carries one request. A mutex guards the state shared between workers, acceptor and test. A
 * client accepts the TLS form by trusting the file that TestCa writes, and the destructor waits
 * for running handlers.
 */
#pragma once
// HTTP/1.1 servers on 127.0.0.1 for the request tests: plain, or TLS with a certificate from a
// test authority made here. One thread per connection; the handler writes the response.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tavro::test {

struct SeenRequest {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
    std::string body;

    // Names are stored in lower case and compared exactly, so ask for content-type, not
    // Content-Type. With duplicates the first one wins, and a missing header gives the same empty
    // string as an empty one; has() tells them apart.
    std::string header(std::string_view name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return v;
        }
        return {};
    }
    bool has(std::string_view name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return true;
        }
        return false;
    }
};

// A certificate authority made for one test run, and a server certificate for localhost and
// 127.0.0.1 signed by it.
class TestCa {
  public:
    explicit TestCa(const std::filesystem::path& dir) {
        ca_key_ = EVP_EC_gen("P-256");
        ca_ = make_cert(ca_key_, nullptr, ca_key_, "Tavro Test CA", true);
        server_key_ = EVP_EC_gen("P-256");
        server_ = make_cert(server_key_, ca_, ca_key_, "localhost", false);
        ca_file_ = (dir / "test-ca.pem").string();
        FILE* f = std::fopen(ca_file_.c_str(), "w");
        PEM_write_X509(f, ca_);
        std::fclose(f);
    }
    ~TestCa() {
        X509_free(ca_);
        X509_free(server_);
        EVP_PKEY_free(ca_key_);
        EVP_PKEY_free(server_key_);
    }
    const std::string& ca_file() const { return ca_file_; }
    // Still owned by TestCa. SSL_CTX_use_certificate takes a reference of its own, so a TestServer
    // does not depend on the TestCa after its constructor.
    X509* server_cert() const { return server_; }
    EVP_PKEY* server_key() const { return server_key_; }

  private:
    // A null issuer makes a self-signed certificate. The caller owns the result.
    static X509* make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* cn,
                           bool ca) {
        X509* x = X509_new();
        // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
        X509_set_version(x, 2);
        static std::atomic<long> serial{1};
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600 * 24);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
        auto add = [&](int nid, const char* value) {
            // X509_add_ext stores a copy, so the extension is freed here as well.
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        };
        if (ca) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
            add(NID_subject_key_identifier, "hash");
        } else {
            add(NID_basic_constraints, "critical,CA:FALSE");
            // Clients match an address against IP entries and a name against DNS entries, so both
            // forms of the URL need their own.
            add(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
            add(NID_ext_key_usage, "serverAuth");
        }
        // Signing comes last because the signature covers the fields set above.
        X509_sign(x, issuer_key, EVP_sha256());
        return x;
    }

    EVP_PKEY* ca_key_ = nullptr;
    EVP_PKEY* server_key_ = nullptr;
    X509* ca_ = nullptr;
    X509* server_ = nullptr;
    std::string ca_file_;
};

// One accepted connection, as the handler sees it.
class ServerConn {
  public:
    ServerConn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    // A send may take part of the data, so the loop goes on with the rest. False means the write
    // failed, for example because the peer is gone or the send timeout ran out.
    bool write(std::string_view data) {
        while (!data.empty()) {
            long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                          : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // A head with chunked transfer coding; chunks follow with chunk(), then end_chunks().
    bool start_chunked(int status,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
        std::string head = fmt::format("HTTP/1.1 {} X\r\nTransfer-Encoding: chunked\r\n", status);
        for (const auto& [n, v] : headers) head += n + ": " + v + "\r\n";
        return write(head + "\r\n");
    }
    // The size line is in hex, so 26 bytes are announced as 1a. Empty data would come out as the
    // same bytes as end_chunks() and end the body.
    bool chunk(std::string_view data) {
        return write(fmt::format("{:x}\r\n", data.size()) + std::string(data) + "\r\n");
    }
    bool end_chunks() { return write("0\r\n\r\n"); }
    bool respond(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                 std::string_view body) {
        std::string head = fmt::format(
            "HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n", status, body.size());
        for (const auto& [n, v] : headers) head += n + ": " + v + "\r\n";
        return write(head + "\r\n" + std::string(body));
    }
    // Blocks until the client closes the connection (true), or a 30 s limit passes.
    bool wait_closed() {
        char buf[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // Bytes already decrypted inside the SSL object do not make the socket readable, so
            // poll could wait although data is there.
            if (ssl_ && SSL_pending(ssl_) > 0)
                p.revents = POLLIN;
            else if (::poll(&p, 1, 30'000) <= 0)
                return false;
            long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }
    int fd() const { return fd_; }

  private:
    int fd_;
    SSL* ssl_;
};

// Handlers run on worker threads, at the same time when connections overlap, and without mu_ held,
// so they may call requests() and must guard what they share.
class TestServer {
  public:
    using Handler = std::function<void(const SeenRequest&, ServerConn&)>;

    explicit TestServer(Handler handler, const TestCa* ca = nullptr, const char* bind = "127.0.0.1")
        : handler_(std::move(handler)) {
        // TLS writes to a client that has gone would otherwise end the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        if (ca) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate(ctx_, ca->server_cert());
            SSL_CTX_use_PrivateKey(ctx_, ca->server_key());
        }
        const bool v6 = std::string_view(bind).find(':') != std::string_view::npos;
        listen_fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the system picks a free one at bind and getsockname reads it back.
        sockaddr_storage ss{};
        socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (v6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
            a6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, bind, &a6->sin6_addr);
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
            a4->sin_family = AF_INET;
            inet_pton(AF_INET, bind, &a4->sin_addr);
        }
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&ss), len);
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len);
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        ::listen(listen_fd_, 64);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // The order matters. stopping_ is set before shutdown wakes accept, and once the acceptor is
    // joined no connection can be added. Shutting down the open sockets then ends the workers'
    // blocked reads, and the joins run without mu_ because finish() takes it.
    ~TestServer() {
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_fd_);
        {
            std::lock_guard lock(mu_);
            for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
        if (ctx_) SSL_CTX_free(ctx_);
    }

    uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const {
        return fmt::format("{}://{}:{}{}", ctx_ ? "https" : "http", host, port_, path);
    }
    std::vector<SeenRequest> requests() {
        std::lock_guard lock(mu_);
        return seen_;
    }
    size_t request_count() {
        std::lock_guard lock(mu_);
        return seen_.size();
    }

  private:
    void accept_loop() {
        while (!stopping_) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            // A silent client can hold up a single read or write on the socket for 30 seconds at
            // the most.
            timeval tv{30, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            std::lock_guard lock(mu_);
            open_fds_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            // A failed handshake, such as from a client that does not trust the CA, leaves no
            // entry in seen_.
            if (SSL_accept(ssl) <= 0) {
                SSL_free(ssl);
                finish(fd);
                return;
            }
        }
        SeenRequest req;
        if (read_request(fd, ssl, req)) {
            {
                // Recorded before the handler writes, so a test that has its response also finds
                // the request.
                std::lock_guard lock(mu_);
                seen_.push_back(req);
            }
            ServerConn conn(fd, ssl);
            handler_(req, conn);
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        finish(fd);
    }

    void finish(int fd) {
        // Removed and closed under one lock. If the number were free before the erase, accept
        // could hand it out again and the erase would drop the new connection.
        std::lock_guard lock(mu_);
        std::erase(open_fds_, fd);
        ::close(fd);
    }

    static bool read_request(int fd, SSL* ssl, SeenRequest& req) {
        std::string buf;
        char tmp[8192];
        size_t head_end;
        while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
            long n = ssl ? SSL_read(ssl, tmp, sizeof tmp) : ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<size_t>(n));
        }
        std::string_view head(buf.data(), head_end);
        size_t eol = head.find("\r\n");
        std::string_view line = head.substr(0, eol);
        // In GET /a HTTP/1.1 the spaces are at 3 and 6, so the target has 6 - 3 - 1 = 2
        // characters.
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = std::string(line.substr(0, sp1));
        req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        size_t length = 0;
        // eol is the line break before the next header, so the header starts 2 further on. After
        // the last header next is npos, which ends the loop; a request without headers skips it.
        while (eol != std::string_view::npos && eol < head.size()) {
            size_t next = head.find("\r\n", eol + 2);
            std::string_view h =
                head.substr(eol + 2, next == std::string_view::npos ? head.npos : next - eol - 2);
            eol = next;
            size_t colon = h.find(':');
            if (colon == std::string_view::npos) continue;
            std::string name(h.substr(0, colon));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view v = h.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            if (name == "content-length") length = std::stoul(std::string(v));
            req.headers.emplace_back(std::move(name), std::string(v));
        }
        // Part of the body may have come with the head. Only Content-Length is followed: with a
        // length of 10000 and 8000 bytes here, the loop below reads the other 2000; without the
        // header nothing more is read.
        req.body = buf.substr(head_end + 4);
        while (req.body.size() < length) {
            long n = ssl ? SSL_read(ssl, tmp, sizeof tmp) : ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            req.body.append(tmp, static_cast<size_t>(n));
        }
        return true;
    }

    Handler handler_;
    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    // Atomic because the acceptor reads it without mu_.
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    // Guards open_fds_ and seen_, and workers_ while the acceptor runs.
    std::mutex mu_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::vector<SeenRequest> seen_;
};

}  // namespace tavro::test
