#include "shell/loopback.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "shell/assets.hpp"
#include "shell/call_builder.hpp"
#include "shell/local_files.hpp"
#include "shell/loopback_files.hpp"

// ---- an output stream that counts what reaches the socket ----
//
// libsoup queues outgoing WebSocket frames without limit and tells nobody how much it still
// holds. Wrapping the socket's stream lets each page connection compare what it handed over
// with what was written, so a page that stops reading cannot grow our memory without bound.

namespace {

struct TavroCountingOutput {
    GOutputStream parent_instance;
    GOutputStream* base;  // pollable output of the connection
    GIOStream* owner;     // the connection, closed with this stream
    std::shared_ptr<std::atomic<uint64_t>>* written;
};

struct TavroCountingOutputClass {
    GOutputStreamClass parent_class;
};

void tavro_counting_output_pollable_init(GPollableOutputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(TavroCountingOutput, tavro_counting_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM,
                                              tavro_counting_output_pollable_init))

TavroCountingOutput* counting_cast(gpointer p) {
    return static_cast<TavroCountingOutput*>(p);
}

void count_written(TavroCountingOutput* self, gssize n) {
    if (n > 0) **self->written += static_cast<uint64_t>(n);
}

gssize counting_write(GOutputStream* stream, const void* buffer, gsize count,
                      GCancellable* cancellable, GError** error) {
    auto* self = counting_cast(stream);
    gssize n = g_output_stream_write(self->base, buffer, count, cancellable, error);
    count_written(self, n);
    return n;
}

gboolean counting_close(GOutputStream* stream, GCancellable* cancellable, GError** error) {
    return g_io_stream_close(counting_cast(stream)->owner, cancellable, error);
}

// Closing is a socket close: done at once on the calling thread.
void counting_close_async(GOutputStream* stream, int, GCancellable* cancellable,
                          GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    GError* error = nullptr;
    if (counting_close(stream, cancellable, &error)) {
        g_task_return_boolean(task, TRUE);
    } else {
        g_task_return_error(task, error);
    }
    g_object_unref(task);
}

gboolean counting_close_finish(GOutputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

void counting_finalize(GObject* object) {
    auto* self = counting_cast(object);
    g_clear_object(&self->base);
    g_clear_object(&self->owner);
    delete self->written;
    G_OBJECT_CLASS(tavro_counting_output_parent_class)->finalize(object);
}

void tavro_counting_output_class_init(TavroCountingOutputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = counting_finalize;
    auto* out = G_OUTPUT_STREAM_CLASS(klass);
    out->write_fn = counting_write;
    out->close_fn = counting_close;
    out->close_async = counting_close_async;
    out->close_finish = counting_close_finish;
}

void tavro_counting_output_init(TavroCountingOutput* self) {
    self->base = nullptr;
    self->owner = nullptr;
    self->written = nullptr;
}

gboolean counting_can_poll(GPollableOutputStream* stream) {
    return g_pollable_output_stream_can_poll(G_POLLABLE_OUTPUT_STREAM(counting_cast(stream)->base));
}

gboolean counting_is_writable(GPollableOutputStream* stream) {
    return g_pollable_output_stream_is_writable(
        G_POLLABLE_OUTPUT_STREAM(counting_cast(stream)->base));
}

GSource* counting_create_source(GPollableOutputStream* stream, GCancellable* cancellable) {
    GSource* child = g_pollable_output_stream_create_source(
        G_POLLABLE_OUTPUT_STREAM(counting_cast(stream)->base), cancellable);
    GSource* source = g_pollable_source_new_full(stream, child, cancellable);
    g_source_unref(child);
    return source;
}

gssize counting_write_nonblocking(GPollableOutputStream* stream, const void* buffer, gsize count,
                                  GError** error) {
    auto* self = counting_cast(stream);
    gssize n = g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(self->base),
                                                          buffer, count, nullptr, error);
    count_written(self, n);
    return n;
}

void tavro_counting_output_pollable_init(GPollableOutputStreamInterface* iface) {
    iface->can_poll = counting_can_poll;
    iface->is_writable = counting_is_writable;
    iface->create_source = counting_create_source;
    iface->write_nonblocking = counting_write_nonblocking;
}

// A stream over `owner` whose output counts into `written`; null when the connection's output
// cannot be polled.
GIOStream* counting_io_stream(GIOStream* owner,
                              const std::shared_ptr<std::atomic<uint64_t>>& written) {
    GOutputStream* base = g_io_stream_get_output_stream(owner);
    GInputStream* input = g_io_stream_get_input_stream(owner);
    if (!G_IS_POLLABLE_OUTPUT_STREAM(base) || !G_IS_POLLABLE_INPUT_STREAM(input)) return nullptr;
    auto* out = counting_cast(g_object_new(tavro_counting_output_get_type(), nullptr));
    out->base = G_OUTPUT_STREAM(g_object_ref(base));
    out->owner = G_IO_STREAM(g_object_ref(owner));
    out->written = new std::shared_ptr<std::atomic<uint64_t>>(written);
    GIOStream* io = g_simple_io_stream_new(input, G_OUTPUT_STREAM(out));
    g_object_unref(out);
    return io;
}

}  // namespace

namespace tavro::shell {

namespace {

constexpr size_t kTokenBytes = 32;
// A body on a page request is never needed; a little is tolerated.
constexpr goffset kMaxPageBody = goffset{64} << 10;
// Public page files being written at once.
constexpr size_t kMaxPagesInFlight = 32;
constexpr std::string_view kSocketPath = "/ipc/socket";
// How long an answered caller's remaining body is read and dropped before its connection ends.
constexpr std::chrono::milliseconds kLinger{1000};

auto logger() {
    return log::get("tavro_lib::shell::loopback");
}

Result<std::string> random_hex(size_t bytes) {
    std::string raw(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("cannot create the loopback token: {}", os_error_text(errno)));
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// Compares without an early exit, so the time taken says nothing about the token.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
    return diff == 0;
}

constexpr auto iequals = text::iequals_ascii;

// Header size of an unmasked frame whose payload has `n` bytes.
size_t frame_header_size(size_t n) {
    return n < 126 ? 2 : n < 65536 ? 4 : 10;
}

void set_text(SoupServerMessage* msg, guint status, std::string_view type, std::string_view body) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, std::string(type).c_str(), SOUP_MEMORY_COPY, body.data(),
                                     body.size());
}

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

// Answers a request at once, before its body is read (the caller then cuts the connection).
void refuse(SoupServerMessage* msg, int fd, guint status, std::string_view text) {
    const std::string body = std::string(text) + "\n";
    const std::string answer = fmt::format(
        "HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: {}\r\nX-Content-Type-Options: nosniff\r\n\r\n{}",
        status, text, body.size(), body);
    set_text(msg, status, "text/plain; charset=utf-8", body);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                 "close");
    if (fd >= 0) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

class LoopbackConnection;

struct LoopbackServer::Core : std::enable_shared_from_this<LoopbackServer::Core> {
    Core(Router& r, EventBus& b, LoopbackOptions o, std::string t)
        : router(r), bus(b), options(o), token(std::move(t)) {}

    Router& router;
    EventBus& bus;
    const LoopbackOptions options;
    const std::string token;
    uint16_t port = 0;
    // What Host may name, and Origin when present: our own address, by number or by name.
    std::string own_hosts[2], own_origins[2];

    // ---- connections (server thread) ----
    enum class Phase {
        Head,        // the request head is being read
        Body,        // the body of an accepted request is being read
        Busy,        // the command runs or its answer is being written
        Page,        // a public file of the pages is being written
        SocketAuth,  // a page socket that has not sent its token yet
        Socket,      // a page socket
        Linger,      // answered early; what the caller still sends is dropped for a moment
        Cut,         // ended by us; soup lets go of it soon
    };
    struct Tracked {
        std::string peer;
        int fd = -1;
        Phase phase = Phase::Head;
        gint64 since = 0;     // monotonic µs: when the connection was accepted
        gint64 deadline = 0;  // monotonic µs; 0: none
        uint64_t serial = 0;  // tells it from a later connection at the same address
    };
    std::unordered_map<GSocket*, Tracked> conns;
    std::unordered_map<std::string, GSocket*> by_peer;
    uint64_t next_serial = 1;
    // The connection a request came on; null once it is gone.
    GSocket* socket_of(SoupServerMessage* msg);
    // Its descriptor while it is ours to write to, else -1.
    int fd_of(GSocket* socket) const {
        auto it = socket ? conns.find(socket) : conns.end();
        return it == conns.end() || it->second.phase == Phase::Cut || g_socket_is_closed(socket)
                   ? -1
                   : it->second.fd;
    }
    int listen_fd = -1;
    GSource* listen_source = nullptr;
    GSource* retry_source = nullptr;
    GSource* sweep_source = nullptr;

    bool open_listener(uint16_t wanted, std::string& error);
    void close_listener();
    void accept_ready();
    void pause_accepting(guint ms, bool relisten);
    void adopt(int fd);
    bool evict_oldest();
    void cut_connection(GSocket* socket);
    void sweep();
    void set_phase(GSocket* socket, Phase phase);
    static void socket_gone(gpointer self, GObject* socket);

    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;

    // Runs `fn` on the server thread; false once the server has stopped.
    bool post(std::function<void()> fn);

    // ---- server thread only ----
    void run(uint16_t wanted_port, std::promise<std::string>& started);
    void shutdown();
    bool from_here(SoupServerMessage* msg) const;
    void set_own_names();
    bool has_token(SoupServerMessage* msg) const;
    void early(SoupServerMessage* msg, const char* path);
    void handle(SoupServerMessage* msg, const char* path, GHashTable* query);
    void serve_page(SoupServerMessage* msg, std::string_view path);
    void handle_call(SoupServerMessage* msg, std::string_view path);
    void answer(uint64_t id, bool ok, const std::string& json_text);
    void handle_socket(SoupServerMessage* msg, GHashTable* query);
    void open_socket(SoupServerMessage* msg, const std::string& label);
    void flush(const std::string& id);
    void close_socket(const std::string& id, gushort code, const char* reason);
    void socket_closed(const std::string& id);
    void socket_message(const std::string& id, GBytes* message);

    struct Socket {
        std::shared_ptr<LoopbackConnection> conn;
        SoupWebsocketConnection* ws = nullptr;
        GSocket* socket = nullptr;  // not owned
        bool authorized = false;    // sent the token as its first message
    };
    std::unordered_map<uint64_t, SoupServerMessage*> pending;  // calls waiting for an answer
    uint64_t next_call = 1;
    std::unordered_map<std::string, Socket> sockets;  // by connection id

    std::mutex post_mu;
    bool accepting = false;  // under post_mu
};

// A page's event connection: events and channel messages, queued from any thread and written
// in order by the server thread.
class LoopbackConnection : public Connection {
  public:
    LoopbackConnection(std::weak_ptr<LoopbackServer::Core> core, std::string id, std::string label,
                       size_t cap)
        : core_(std::move(core)), id_(std::move(id)), label_(std::move(label)), cap_(cap) {}

    const std::string& label() const override { return label_; }
    const std::string& id() const { return id_; }
    bool closed() const override { return closed_.load(); }

    bool send_channel(uint32_t channel_id, ChannelMessage message) override {
        if (auto* json = std::get_if<Json>(&message)) {
            Json m = {{"type", "channel"}, {"id", channel_id}, {"data", std::move(*json)}};
            return enqueue(false, dump(m));
        }
        const auto& bytes = std::get<std::string>(message);
        std::string frame(4 + bytes.size(), '\0');
        for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((channel_id >> (8 * i)) & 0xff);
        std::memcpy(frame.data() + 4, bytes.data(), bytes.size());
        return enqueue(true, std::move(frame));
    }

    void send_event(const std::string& event, const Json& payload) override {
        Json m = {{"type", "event"}, {"event", event}, {"payload", payload}};
        enqueue(false, dump(m));
    }

    void send_hello() {
        Json m = {{"type", "hello"}, {"connection", id_}, {"label", label_}};
        enqueue(false, dump(m));
    }

    std::shared_ptr<std::atomic<uint64_t>> written() const { return written_; }

    // Server thread: hands everything queued to the socket.
    void flush(SoupWebsocketConnection* ws) {
        std::deque<Frame> frames;
        {
            std::lock_guard lock(mu_);
            flush_posted_ = false;
            if (closed_) return;
            uint64_t total = 0;
            for (const auto& f : queue_) total += frame_header_size(f.data.size()) + f.data.size();
            handed_ += total;
            queued_ = 0;
            frames.swap(queue_);
        }
        if (soup_websocket_connection_get_state(ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
        for (auto& f : frames) {
            GBytes* bytes = g_bytes_new(f.data.data(), f.data.size());
            soup_websocket_connection_send_message(
                ws, f.binary ? SOUP_WEBSOCKET_DATA_BINARY : SOUP_WEBSOCKET_DATA_TEXT, bytes);
            g_bytes_unref(bytes);
        }
    }

    void mark_closed() {
        std::lock_guard lock(mu_);
        closed_ = true;
        queue_.clear();
        queued_ = 0;
    }

  private:
    struct Frame {
        bool binary;
        std::string data;
    };

    static std::string dump(const Json& m) {
        return m.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    bool enqueue(bool binary, std::string data) {
        bool post_flush = false;
        bool overflow = false;
        size_t waiting = 0;
        {
            std::lock_guard lock(mu_);
            if (closed_) return false;
            const uint64_t handed = handed_.load(), written = written_->load();
            const uint64_t in_socket = handed > written ? handed - written : 0;
            waiting = queued_ + in_socket + data.size();
            if (waiting > cap_) {
                overflow = true;
                closed_ = true;
                queue_.clear();
                queued_ = 0;
            } else {
                queued_ += data.size();
                queue_.push_back(Frame{binary, std::move(data)});
                post_flush = !flush_posted_;
                flush_posted_ = true;
            }
        }
        auto core = core_.lock();
        if (!core) return !overflow;
        LoopbackServer::Core* c = core.get();
        if (overflow) {
            logger()->warn(
                "closing the {} page's connection {}: {} bytes wait for delivery, over "
                "the limit of {}; the page does not read its messages",
                label_, id_, waiting, cap_);
            core->post([c, id = id_] {
                c->close_socket(id, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                "too many undelivered messages");
            });
            return false;
        }
        if (post_flush) core->post([c, id = id_] { c->flush(id); });
        return true;
    }

    std::weak_ptr<LoopbackServer::Core> core_;
    const std::string id_, label_;
    const size_t cap_;
    std::mutex mu_;
    std::deque<Frame> queue_;
    size_t queued_ = 0;
    bool flush_posted_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> handed_{0};  // frame bytes given to the socket layer
    std::shared_ptr<std::atomic<uint64_t>> written_ = std::make_shared<std::atomic<uint64_t>>(0);
};

// ---- posting to the server thread ----

bool LoopbackServer::Core::post(std::function<void()> fn) {
    std::lock_guard lock(post_mu);
    if (!accepting) return false;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, ctx);
    g_source_unref(source);
    return true;
}

// ---- life of the server thread ----

void LoopbackServer::Core::run(uint16_t wanted_port, std::promise<std::string>& started) {
    ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    loop = g_main_loop_new(ctx, FALSE);
    server = soup_server_new("server-header", "tavro", nullptr);

    soup_server_add_early_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
            static_cast<Core*>(self)->early(msg, path);
        },
        this, nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
           gpointer self) { static_cast<Core*>(self)->handle(msg, path, query); },
        this, nullptr);
    g_signal_connect(server, "request-read",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer self) {
                         auto* core = static_cast<Core*>(self);
                         core->set_phase(core->socket_of(msg), Phase::Busy);
                     }),
                     this);

    std::string error;
    if (open_listener(wanted_port, error)) {
        set_own_names();
        const gint64 step_ms = std::clamp<gint64>(
            std::min(options.header_timeout, options.idle_timeout).count() / 4, 10, 500);
        sweep_source = g_timeout_source_new(static_cast<guint>(step_ms));
        g_source_set_callback(
            sweep_source,
            [](gpointer self) -> gboolean {
                static_cast<Core*>(self)->sweep();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(sweep_source, ctx);
        {
            std::lock_guard lock(post_mu);
            accepting = true;
        }
        started.set_value("");
        g_main_loop_run(loop);
    } else {
        started.set_value(fmt::format("cannot listen on 127.0.0.1:{}: {}", wanted_port, error));
    }

    {
        std::lock_guard lock(post_mu);
        accepting = false;
    }
    close_listener();
    if (sweep_source) {
        g_source_destroy(sweep_source);
        g_source_unref(sweep_source);
        sweep_source = nullptr;
    }
    for (auto& [id, msg] : pending) g_object_unref(msg);
    pending.clear();
    // Moved out first: dropping a socket may report it closed.
    auto open_sockets = std::move(sockets);
    sockets.clear();
    for (auto& [id, s] : open_sockets) {
        s.conn->mark_closed();
        g_object_unref(s.ws);
    }
    soup_server_disconnect(server);
    g_object_unref(server);
    server = nullptr;
    // Whatever soup still holds must not report to a core that is gone.
    for (auto& [socket, t] : conns) g_object_weak_unref(G_OBJECT(socket), socket_gone, this);
    conns.clear();
    by_peer.clear();
    g_main_loop_unref(loop);
    loop = nullptr;
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);  // drops what was still posted
    ctx = nullptr;
}

// ---- the listener and its connections ----
//
// Connections are accepted here and handed to soup, so that a full descriptor table only pauses
// accepting, a broken listening socket is made anew, and every connection has a deadline until
// it has said who it is and what it wants.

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

void LoopbackServer::Core::shutdown() {
    for (auto& [id, s] : sockets) {
        s.conn->mark_closed();
        if (soup_websocket_connection_get_state(s.ws) == SOUP_WEBSOCKET_STATE_OPEN) {
            soup_websocket_connection_close(s.ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        }
    }
    soup_server_disconnect(server);
    g_main_loop_quit(loop);
}

// ---- requests ----

// A name other than ours means DNS rebinding or a request meant for someone else; an Origin,
// when present, must be our own page's.
bool LoopbackServer::Core::from_here(SoupServerMessage* msg) const {
    auto* headers = soup_server_message_get_request_headers(msg);
    const auto one_of = [](const char* value, const std::string(&own)[2]) {
        return iequals(value, own[0]) || iequals(value, own[1]);
    };
    const char* host = soup_message_headers_get_one(headers, "Host");
    if (!host || !one_of(host, own_hosts)) return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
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

// Media elements cannot send headers, so their addresses carry the token in front of the path:
// "/~<token>/local-file/...". Returns the path behind it, or nothing when it has no such prefix.
std::optional<std::string_view> behind_token(std::string_view path, std::string_view token) {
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

void LoopbackServer::Core::handle(SoupServerMessage* msg, const char* path_c, GHashTable* query) {
    const std::string_view path = path_c ? path_c : "/";
    // The file is read on this thread as the socket takes it: the server outlives the message.
    auto cut_message = [this](SoupServerMessage* m) { cut_connection(socket_of(m)); };
    const char* method = soup_server_message_get_method(msg);
    if (path == kSocketPath) {
        handle_socket(msg, query);
    } else if (path.starts_with(kIpcPrefix)) {
        if (method != SOUP_METHOD_POST) {
            set_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                     "Method Not Allowed\n");
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                         "POST");
            return;
        }
        handle_call(msg, path);
    } else if (auto inner = behind_token(path, token)) {
        serve_local_file_over_loopback(msg, *inner, cut_message);  // checked in `early`
    } else if (path.starts_with(kLocalFilePrefix)) {
        serve_local_file_over_loopback(msg, path, cut_message);  // with a bearer header
    } else if (method == SOUP_METHOD_GET || method == SOUP_METHOD_HEAD) {
        serve_page(msg, path);
    } else {
        set_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                 "Method Not Allowed\n");
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                     "GET, HEAD");
    }
}

// The pages are the same for every install and need no token; what they may do needs it.
void LoopbackServer::Core::serve_page(SoupServerMessage* msg, std::string_view path) {
    // Anyone may ask for the pages: past a few answers in flight, the one written longest is cut,
    // so clients that ask and never read cannot hold the connection table.
    GSocket* oldest = nullptr;
    gint64 since = 0;
    size_t in_flight = 0;
    for (auto& [socket, t] : conns) {
        if (t.phase != Phase::Page) continue;
        ++in_flight;
        if (!oldest || t.since < since) oldest = socket, since = t.since;
    }
    if (in_flight >= kMaxPagesInFlight) cut_connection(oldest);
    auto* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(out, "Referrer-Policy", "no-referrer");
    auto asset = serve_asset(path);  // decodes the path itself
    if (!asset) {
        set_text(msg, SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "Not Found\n");
        return;
    }
    for (const auto& [name, value] : asset->headers) {
        soup_message_headers_replace(out, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(msg, asset->status, nullptr);
    if (!asset->mime.empty())
        soup_message_headers_set_content_type(out, asset->mime.c_str(), nullptr);
    // The body is written from the shared decompressed file, never copied per request.
    auto* keep = new std::shared_ptr<const std::string>(asset->body);
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->data(), (*keep)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
    auto* body = soup_server_message_get_response_body(msg);
    soup_message_body_truncate(body);
    soup_message_body_append_bytes(body, bytes);
    g_bytes_unref(bytes);
    set_phase(socket_of(msg), Phase::Page);
}

void LoopbackServer::Core::handle_call(SoupServerMessage* msg, std::string_view path) {
    auto* in = soup_server_message_get_request_headers(msg);
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // Every caller that passed the token is the app's own page.
    auto built = build_call({path, in, std::string(data ? data : "", size), true});
    g_bytes_unref(body);
    if (!built) {
        const std::string text =
            Json(built.error()).dump(-1, ' ', false, Json::error_handler_t::replace);
        set_text(msg, SOUP_STATUS_BAD_REQUEST, "application/json", text);
        return;
    }
    auto call = std::move(*built);

    Caller caller{"main", true};
    if (const char* conn_id = soup_message_headers_get_one(in, "Tavro-Connection")) {
        if (auto it = sockets.find(conn_id);
            it != sockets.end() && it->second.authorized && !it->second.conn->closed()) {
            call->connection = it->second.conn;
            caller.label = it->second.conn->label();
        }
    }

    const uint64_t id = next_call++;
    pending.emplace(id, SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    soup_server_message_pause(msg);
    call->reply = std::make_shared<Reply>([weak = weak_from_this(), id](bool ok, std::string text) {
        auto core = weak.lock();
        if (!core) return;
        Core* c = core.get();
        core->post([c, id, ok, text = std::move(text)] { c->answer(id, ok, text); });
    });
    router.route(std::move(call), caller);
}

void LoopbackServer::Core::answer(uint64_t id, bool ok, const std::string& json_text) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    SoupServerMessage* msg = it->second;
    pending.erase(it);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                 "no-store");
    set_text(msg, ok ? SOUP_STATUS_OK : SOUP_STATUS_BAD_REQUEST, "application/json", json_text);
    soup_server_message_unpause(msg);
    g_object_unref(msg);
}

// ---- event connections ----

void LoopbackServer::Core::handle_socket(SoupServerMessage* msg, GHashTable* query) {
    const char* label =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "label")) : nullptr;
    if (!label || (std::strcmp(label, "main") != 0 && std::strcmp(label, "settings") != 0)) {
        set_text(msg, SOUP_STATUS_BAD_REQUEST, "text/plain; charset=utf-8",
                 "Unknown window label\n");
        return;
    }
    GList* accepted = nullptr;
    // No extensions: what we hand to the socket is exactly what goes on the wire.
    if (!soup_websocket_server_process_handshake(msg, nullptr, nullptr, nullptr, &accepted)) {
        return;  // the handshake set the error status
    }
    g_list_free_full(accepted, g_object_unref);
    struct Upgrade {
        Core* core;
        std::string label;
    };
    g_signal_connect_data(
        msg, "wrote-informational", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
            auto* u = static_cast<Upgrade*>(data);
            u->core->open_socket(m, u->label);
        }),
        new Upgrade{this, label},
        [](gpointer data, GClosure*) { delete static_cast<Upgrade*>(data); }, GConnectFlags(0));
}

void LoopbackServer::Core::open_socket(SoupServerMessage* msg, const std::string& label) {
    auto id = random_hex(16);
    GSocket* socket = socket_of(msg);
    GIOStream* stolen = soup_server_message_steal_connection(msg);
    if (!stolen) return;
    if (!id) {
        logger()->error("{}", id.error());
        g_io_stream_close(stolen, nullptr, nullptr);
        g_object_unref(stolen);
        return;
    }
    auto conn =
        std::make_shared<LoopbackConnection>(weak_from_this(), *id, label, options.queue_cap);
    GIOStream* io = counting_io_stream(stolen, conn->written());
    if (!io) {
        logger()->error("the page connection's stream cannot be polled; closing it");
        g_io_stream_close(stolen, nullptr, nullptr);
        g_object_unref(stolen);
        return;
    }
    const char* origin =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
    SoupWebsocketConnection* ws =
        soup_websocket_connection_new(io, soup_server_message_get_uri(msg),
                                      SOUP_WEBSOCKET_CONNECTION_SERVER, origin, nullptr, nullptr);
    g_object_unref(io);
    g_object_unref(stolen);
    // Pages only listen; they have nothing large to say.
    soup_websocket_connection_set_max_incoming_payload_size(ws, 64 * 1024);
    soup_websocket_connection_set_keepalive_interval(ws, 0);

    struct SocketRef {
        Core* core;
        std::string id;
    };
    g_signal_connect_data(
        ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer data) {
            auto* r = static_cast<SocketRef*>(data);
            r->core->socket_closed(r->id);
        }),
        new SocketRef{this, *id},
        [](gpointer data, GClosure*) { delete static_cast<SocketRef*>(data); }, GConnectFlags(0));
    g_signal_connect(ws, "error",
                     G_CALLBACK(+[](SoupWebsocketConnection*, GError* error, gpointer) {
                         logger()->debug("page connection error: {}", error->message);
                     }),
                     this);

    g_signal_connect_data(
        ws, "message",
        G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
            auto* r = static_cast<SocketRef*>(data);
            r->core->socket_message(r->id, message);
        }),
        new SocketRef{this, *id},
        [](gpointer data, GClosure*) { delete static_cast<SocketRef*>(data); }, GConnectFlags(0));

    // Nothing reaches the page before it has sent the token.
    sockets.emplace(*id, Socket{conn, ws, socket, false});
    set_phase(socket, Phase::SocketAuth);
}

void LoopbackServer::Core::socket_message(const std::string& id, GBytes* message) {
    auto it = sockets.find(id);
    if (it == sockets.end() || it->second.authorized) return;  // pages have nothing else to say
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    if (!same_secret(std::string_view(data ? data : "", size), token)) {
        logger()->warn("a page socket sent a wrong token; closing it");
        close_socket(id, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "forbidden");
        return;
    }
    Socket& s = it->second;
    s.authorized = true;
    set_phase(s.socket, Phase::Socket);
    s.conn->send_hello();  // first, before any event can be queued
    bus.add(s.conn);
    logger()->info("{} page connected over loopback ({})", s.conn->label(), id);
}

void LoopbackServer::Core::flush(const std::string& id) {
    auto it = sockets.find(id);
    if (it != sockets.end()) it->second.conn->flush(it->second.ws);
}

void LoopbackServer::Core::close_socket(const std::string& id, gushort code, const char* reason) {
    auto it = sockets.find(id);
    if (it == sockets.end()) return;
    it->second.conn->mark_closed();
    if (soup_websocket_connection_get_state(it->second.ws) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(it->second.ws, code, reason);
    }
}

void LoopbackServer::Core::socket_closed(const std::string& id) {
    auto it = sockets.find(id);
    if (it == sockets.end()) return;
    it->second.conn->mark_closed();
    SoupWebsocketConnection* ws = it->second.ws;
    sockets.erase(it);
    logger()->info("page connection {} closed", id);
    g_object_unref(ws);
}

// ---- the public face ----

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(Router& router, EventBus& bus,
                                                              uint16_t port,
                                                              LoopbackOptions options) {
    auto token = random_hex(kTokenBytes);
    if (!token) return token.take_error();
    auto core = std::make_shared<Core>(router, bus, options, std::move(*token));
    std::promise<std::string> started;
    auto result = started.get_future();
    std::jthread thread =
        named_jthread("tavro-loopback", [core, port, &started] { core->run(port, started); });
    std::string error = result.get();
    if (!error.empty()) {
        thread.join();
        return fail(std::move(error));
    }
    logger()->info("loopback transport listening on 127.0.0.1:{}", core->port);
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(core), std::move(thread)));
}

LoopbackServer::LoopbackServer(std::shared_ptr<Core> core, std::jthread thread)
    : core_(std::move(core)), thread_(std::move(thread)) {}

LoopbackServer::~LoopbackServer() {
    Core* c = core_.get();
    c->post([c] { c->shutdown(); });
    thread_.join();
}

std::string LoopbackServer::page_url() const {
    return fmt::format("http://127.0.0.1:{}/#token={}", core_->port, core_->token);
}

uint16_t LoopbackServer::port() const {
    return core_->port;
}

}  // namespace tavro::shell
