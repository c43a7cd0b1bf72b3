// The listener and its connections. Connections are accepted here and handed to soup, so that a
// full descriptor table only pauses accepting, a broken listening socket is made anew, and every
// connection has a deadline until it has said who it is and what it wants.
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "shell/loopback_core.hpp"

namespace tavro::shell {

namespace {

// How long an answered caller's remaining body is read and dropped before its connection ends.
constexpr std::chrono::milliseconds kLinger{1000};

// Ends a connection at once, whoever holds its descriptor: the descriptor now names a socket
// whose peer is gone, so the next read sees the end and the next write fails, and the TCP
// connection itself is closed (unread bytes are dropped, not read).
void cut(int fd) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0) {
        ::close(pair[1]);
        if (dup3(pair[0], fd, O_CLOEXEC) < 0) ::shutdown(fd, SHUT_RDWR);
        ::close(pair[0]);
    } else {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// "address:port" of a connection's peer: what ties a request to the connection we accepted.
std::string peer_key(GSocketAddress* address) {
    if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
    auto* inet = G_INET_SOCKET_ADDRESS(address);
    gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    std::string key = fmt::format("{}:{}", host, g_inet_socket_address_get_port(inet));
    g_free(host);
    return key;
}

}  // namespace

bool LoopbackServer::Core::open_listener(uint16_t wanted, std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = os_error_text(errno);
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(wanted);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        error = os_error_text(errno);
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    listen_fd = fd;
    listen_source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(listen_source, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) {
                              static_cast<Core*>(self)->accept_ready();
                              return gboolean(G_SOURCE_CONTINUE);
                          }),
                          this, nullptr);
    g_source_attach(listen_source, ctx);
    return true;
}

void LoopbackServer::Core::close_listener() {
    if (retry_source) {
        g_source_destroy(retry_source);
        g_source_unref(retry_source);
        retry_source = nullptr;
    }
    if (listen_source) {
        g_source_destroy(listen_source);
        g_source_unref(listen_source);
        listen_source = nullptr;
    }
    if (listen_fd >= 0) ::close(listen_fd);
    listen_fd = -1;
}

// Stops watching the listener for a while; with `relisten`, opens it anew afterwards.
void LoopbackServer::Core::pause_accepting(guint ms, bool relisten) {
    if (retry_source) return;
    if (listen_source) {
        g_source_destroy(listen_source);
        g_source_unref(listen_source);
        listen_source = nullptr;
    }
    if (relisten && listen_fd >= 0) {
        ::close(listen_fd);
        listen_fd = -1;
    }
    retry_source = g_timeout_source_new(ms);
    g_source_set_callback(
        retry_source,
        [](gpointer self) -> gboolean {
            auto* c = static_cast<Core*>(self);
            g_source_unref(c->retry_source);
            c->retry_source = nullptr;
            if (c->listen_fd >= 0) {
                c->listen_source = g_unix_fd_source_new(c->listen_fd, G_IO_IN);
                g_source_set_callback(c->listen_source,
                                      G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer core) {
                                          static_cast<Core*>(core)->accept_ready();
                                          return gboolean(G_SOURCE_CONTINUE);
                                      }),
                                      c, nullptr);
                g_source_attach(c->listen_source, c->ctx);
                return G_SOURCE_REMOVE;
            }
            std::string error;
            if (!c->open_listener(c->port, error)) {
                logger()->error("cannot listen on 127.0.0.1:{} again: {}", c->port, error);
                c->pause_accepting(1000, false);
            } else {
                logger()->info("listening on 127.0.0.1:{} again", c->port);
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(retry_source, ctx);
}

void LoopbackServer::Core::accept_ready() {
    for (int i = 0; i < 64 && listen_fd >= 0; ++i) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            adopt(fd);
            continue;
        }
        switch (errno) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EAGAIN:
                return;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors: make room at the expense of a connection that has not
                // said anything yet, and let the table drain before trying again.
                logger()->warn("cannot accept a connection: {}", os_error_text(errno));
                evict_oldest();
                pause_accepting(100, false);
                return;
            default:
                logger()->error("the listening socket failed ({}); opening it anew",
                                os_error_text(errno));
                pause_accepting(100, true);
                return;
        }
    }
}

void LoopbackServer::Core::adopt(int fd) {
    if (conns.size() >= options.max_connections && !evict_oldest()) {
        ::close(fd);
        return;
    }
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    if (!socket) {
        ::close(fd);
        return;
    }
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    const gint64 now = g_get_monotonic_time();
    std::string peer = peer_key(remote);
    by_peer[peer] = socket;
    conns[socket] = Tracked{std::move(peer),
                            fd,
                            Phase::Head,
                            now,
                            now + std::chrono::microseconds(options.header_timeout).count(),
                            next_serial++};
    g_object_weak_ref(G_OBJECT(socket), socket_gone, this);
    GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
    GError* error = nullptr;
    if (!soup_server_accept_iostream(server, G_IO_STREAM(connection), local, remote, &error)) {
        logger()->warn("cannot take a connection: {}", error ? error->message : "unknown error");
        g_clear_error(&error);
        cut(fd);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    g_object_unref(connection);
    g_object_unref(socket);
}

// Soup does not say which of the connections handed to it a request came on: the peer's address
// does, looked up once per request and kept with the message.
GSocket* LoopbackServer::Core::socket_of(SoupServerMessage* msg) {
    struct Found {
        GSocket* socket = nullptr;
        uint64_t serial = 0;
    };
    static constexpr char kKey[] = "tavro-connection";
    auto* found = static_cast<Found*>(g_object_get_data(G_OBJECT(msg), kKey));
    if (!found) {
        found = new Found;
        auto peer = by_peer.find(peer_key(soup_server_message_get_remote_address(msg)));
        if (peer != by_peer.end()) {
            found->socket = peer->second;
            found->serial = conns.at(peer->second).serial;
        }
        g_object_set_data_full(G_OBJECT(msg), kKey, found,
                               [](gpointer p) { delete static_cast<Found*>(p); });
    }
    auto it = found->socket ? conns.find(found->socket) : conns.end();
    return it != conns.end() && it->second.serial == found->serial ? found->socket : nullptr;
}

void LoopbackServer::Core::socket_gone(gpointer self, GObject* object) {
    auto* core = static_cast<Core*>(self);
    auto it = core->conns.find(reinterpret_cast<GSocket*>(object));
    if (it == core->conns.end()) return;
    if (auto p = core->by_peer.find(it->second.peer);
        p != core->by_peer.end() && p->second == it->first) {
        core->by_peer.erase(p);
    }
    core->conns.erase(it);
}

// Ends the connection that has waited longest without sending a whole request head or its
// token; false when there is none.
bool LoopbackServer::Core::evict_oldest() {
    GSocket* oldest = nullptr;
    gint64 since = 0;
    for (auto& [socket, t] : conns) {
        if (t.phase != Phase::Head && t.phase != Phase::SocketAuth && t.phase != Phase::Page)
            continue;
        if (!oldest || t.since < since) oldest = socket, since = t.since;
    }
    if (!oldest) return false;
    cut_connection(oldest);
    return true;
}

void LoopbackServer::Core::cut_connection(GSocket* socket) {
    auto it = socket ? conns.find(socket) : conns.end();
    if (it == conns.end() || it->second.phase == Phase::Cut) return;
    // A socket soup has closed already may have passed its number on to a newer connection.
    if (!g_socket_is_closed(socket)) cut(it->second.fd);
    it->second.phase = Phase::Cut;
    it->second.deadline = 0;
}

void LoopbackServer::Core::set_phase(GSocket* socket, Phase phase) {
    auto it = socket ? conns.find(socket) : conns.end();
    if (it == conns.end() || it->second.phase == Phase::Cut) return;
    const gint64 now = g_get_monotonic_time();
    it->second.phase = phase;
    switch (phase) {
        case Phase::Head:
        case Phase::SocketAuth:
            it->second.deadline = now + std::chrono::microseconds(options.header_timeout).count();
            break;
        case Phase::Body:
        case Phase::Page:
            it->second.deadline = now + std::chrono::microseconds(options.idle_timeout).count();
            break;
        case Phase::Linger:
            it->second.deadline = now + std::chrono::microseconds(kLinger).count();
            break;
        default:
            it->second.deadline = 0;
    }
}

void LoopbackServer::Core::sweep() {
    const gint64 now = g_get_monotonic_time();
    size_t ended = 0;
    std::vector<GSocket*> late;
    for (auto& [socket, t] : conns) {
        if (t.deadline != 0 && t.deadline <= now) late.push_back(socket);
    }
    for (GSocket* socket : late) {
        cut_connection(socket);
        ++ended;
    }
    if (ended) logger()->debug("closed {} connections that ran out of time", ended);
}

}  // namespace tavro::shell
