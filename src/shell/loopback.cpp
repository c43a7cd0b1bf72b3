#include "shell/loopback.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <unordered_map>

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
constexpr goffset kMaxBody = goffset{256} << 20;
constexpr std::string_view kSocketPath = "/ipc/socket";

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

using text::trim;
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

void forbid(SoupServerMessage* msg) {
    set_text(msg, SOUP_STATUS_FORBIDDEN, "text/plain; charset=utf-8", "Forbidden\n");
}

}  // namespace

class LoopbackConnection;

struct LoopbackServer::Core : std::enable_shared_from_this<LoopbackServer::Core> {
    Core(Router& r, EventBus& b, size_t cap, std::string t)
        : router(r), bus(b), queue_cap(cap), token(std::move(t)) {}

    Router& router;
    EventBus& bus;
    const size_t queue_cap;
    const std::string token;
    uint16_t port = 0;
    std::string cookie_name;

    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;

    // Runs `fn` on the server thread; false once the server has stopped.
    bool post(std::function<void()> fn);

    // ---- server thread only ----
    void run(uint16_t wanted_port, std::promise<std::string>& started);
    void shutdown();
    bool authorized(SoupServerMessage* msg, GHashTable* query, const char* path);
    void handle(SoupServerMessage* msg, const char* path, GHashTable* query);
    void serve_page(SoupServerMessage* msg, std::string_view path, GHashTable* query);
    void handle_call(SoupServerMessage* msg, std::string_view path);
    void answer(uint64_t id, bool ok, const std::string& json_text);
    void handle_socket(SoupServerMessage* msg, GHashTable* query);
    void open_socket(SoupServerMessage* msg, const std::string& label);
    void flush(const std::string& id);
    void close_socket(const std::string& id, gushort code, const char* reason);
    void socket_closed(const std::string& id);

    struct Socket {
        std::shared_ptr<LoopbackConnection> conn;
        SoupWebsocketConnection* ws = nullptr;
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
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
           gpointer self) {
            auto* core = static_cast<Core*>(self);
            if (!core->authorized(msg, query, path)) {
                forbid(msg);
                return;
            }
            // Bodies are read whole: their size must be known and bounded up front.
            auto* headers = soup_server_message_get_request_headers(msg);
            const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
            if (encoding == SOUP_ENCODING_CHUNKED) {
                set_text(msg, SOUP_STATUS_LENGTH_REQUIRED, "text/plain; charset=utf-8",
                         "Length Required\n");
            } else if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
                       soup_message_headers_get_content_length(headers) > kMaxBody) {
                set_text(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "text/plain; charset=utf-8",
                         "Request body too large\n");
            }
        },
        this, nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
           gpointer self) { static_cast<Core*>(self)->handle(msg, path, query); },
        this, nullptr);

    GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", wanted_port);
    GError* error = nullptr;
    const bool listening = soup_server_listen(server, address, SoupServerListenOptions(0), &error);
    g_object_unref(address);
    if (listening) {
        GSList* listeners = soup_server_get_listeners(server);
        if (listeners) {
            GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
            if (local) {
                port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
                g_object_unref(local);
            }
        }
        g_slist_free(listeners);
        cookie_name = fmt::format("tavro_token_{}", port);
        {
            std::lock_guard lock(post_mu);
            accepting = true;
        }
        started.set_value("");
        g_main_loop_run(loop);
    } else {
        started.set_value(fmt::format("cannot listen on 127.0.0.1:{}: {}", wanted_port,
                                      error ? error->message : "unknown error"));
        g_clear_error(&error);
    }

    {
        std::lock_guard lock(post_mu);
        accepting = false;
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
    g_main_loop_unref(loop);
    loop = nullptr;
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);  // drops what was still posted
    ctx = nullptr;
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

bool LoopbackServer::Core::authorized(SoupServerMessage* msg, GHashTable* query, const char* path) {
    auto* headers = soup_server_message_get_request_headers(msg);
    const std::string own_127 = fmt::format("127.0.0.1:{}", port);
    const std::string own_local = fmt::format("localhost:{}", port);

    // A name other than ours means DNS rebinding or a request meant for someone else.
    const char* host = soup_message_headers_get_one(headers, "Host");
    if (!host || !(iequals(host, own_127) || iequals(host, own_local))) return false;

    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin &&
        !(iequals(origin, "http://" + own_127) || iequals(origin, "http://" + own_local))) {
        return false;
    }

    bool ok = false;
    if (const char* auth = soup_message_headers_get_one(headers, "Authorization")) {
        std::string_view v = trim(auth);
        if (v.size() > 7 && iequals(v.substr(0, 7), "Bearer ")) {
            ok = same_secret(trim(v.substr(7)), token) || ok;
        }
    }
    std::pair<Core*, bool*> cookie_state{this, &ok};
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            if (g_ascii_strcasecmp(name, "Cookie") != 0) return;
            auto* state = static_cast<std::pair<Core*, bool*>*>(data);
            std::string_view rest = value;
            while (!rest.empty()) {
                auto semi = rest.find(';');
                std::string_view part = trim(rest.substr(0, semi));
                rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
                auto eq = part.find('=');
                if (eq == std::string_view::npos) continue;
                if (trim(part.substr(0, eq)) != state->first->cookie_name) continue;
                if (same_secret(trim(part.substr(eq + 1)), state->first->token)) {
                    *state->second = true;
                }
            }
        },
        &cookie_state);

    // The first page load carries the token in its address; it then lives in the cookie.
    const std::string_view p = path ? path : "";
    const char* method = soup_server_message_get_method(msg);
    if (!ok && query && !p.starts_with(kIpcPrefix) &&
        (method == SOUP_METHOD_GET || method == SOUP_METHOD_HEAD)) {
        auto* t = static_cast<const char*>(g_hash_table_lookup(query, "token"));
        if (t && same_secret(t, token)) ok = true;
    }
    return ok;
}

void LoopbackServer::Core::handle(SoupServerMessage* msg, const char* path_c, GHashTable* query) {
    const std::string_view path = path_c ? path_c : "/";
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
    } else if (path.starts_with(kLocalFilePrefix)) {
        // Media elements cannot send headers: the token comes with the page's cookie.
        serve_local_file_over_loopback(msg, path);
    } else if (method == SOUP_METHOD_GET || method == SOUP_METHOD_HEAD) {
        serve_page(msg, path, query);
    } else {
        set_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                 "Method Not Allowed\n");
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                     "GET, HEAD");
    }
}

void LoopbackServer::Core::serve_page(SoupServerMessage* msg, std::string_view path,
                                      GHashTable* query) {
    auto* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    // The page address carries the token: never pass it on.
    soup_message_headers_replace(out, "Referrer-Policy", "no-referrer");
    if (query) {
        auto* t = static_cast<const char*>(g_hash_table_lookup(query, "token"));
        if (t && same_secret(t, token)) {
            const std::string cookie =
                fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", cookie_name, token);
            soup_message_headers_append(out, "Set-Cookie", cookie.c_str());
        }
    }
    auto asset = serve_asset(path);  // decodes the path itself
    if (!asset) {
        set_text(msg, SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "Not Found\n");
        return;
    }
    for (const auto& [name, value] : asset->headers) {
        soup_message_headers_replace(out, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(msg, asset->status, nullptr);
    soup_server_message_set_response(msg, asset->mime.empty() ? nullptr : asset->mime.c_str(),
                                     SOUP_MEMORY_COPY, asset->body.data(), asset->body.size());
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
        if (auto it = sockets.find(conn_id); it != sockets.end() && !it->second.conn->closed()) {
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
    GIOStream* stolen = soup_server_message_steal_connection(msg);
    if (!stolen) return;
    if (!id) {
        logger()->error("{}", id.error());
        g_io_stream_close(stolen, nullptr, nullptr);
        g_object_unref(stolen);
        return;
    }
    auto conn = std::make_shared<LoopbackConnection>(weak_from_this(), *id, label, queue_cap);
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

    conn->send_hello();  // first, before any event can be queued
    sockets.emplace(*id, Socket{conn, ws});
    bus.add(conn);
    logger()->info("{} page connected over loopback ({})", label, *id);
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
                                                              uint16_t port, size_t queue_cap) {
    auto token = random_hex(kTokenBytes);
    if (!token) return token.take_error();
    auto core = std::make_shared<Core>(router, bus, queue_cap, std::move(*token));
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
    return fmt::format("http://127.0.0.1:{}/?token={}", core_->port, core_->token);
}

uint16_t LoopbackServer::port() const {
    return core_->port;
}

}  // namespace tavro::shell
