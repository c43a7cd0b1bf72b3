// The pages' event sockets: the upgrade, the token a page sends first, and the messages queued
// for it from any thread.
#include <cstring>

#include "base/json.hpp"
#include "shell/loopback_core.hpp"
#include "shell/loopback_stream.hpp"
#include "shell/wire_format.hpp"

namespace tavro::shell {

namespace {

// Header size of an unmasked frame whose payload has `n` bytes.
size_t frame_header_size(size_t n) {
    // RFC 6455 length encoding: 125 bytes fit the 2-byte header, 126 to 65535 need 4, and 65536 or
    // more need 10. A server's frames carry no mask, which would add 4 more.
    return n < 126 ? 2 : n < 65536 ? 4 : 10;
}

}  // namespace

bool LoopbackConnection::send_channel(uint32_t channel_id, ChannelMessage message) {
    // JSON goes out as a text frame, a string as a binary one. The result is enqueue's: false once
    // the connection is closed or this message went over the cap.
    if (auto* json = std::get_if<Json>(&message))
        return enqueue(false, channel_text(channel_id, std::move(*json)));
    return send_channel_bytes(channel_id, std::get<std::string>(message));
}

bool LoopbackConnection::send_channel_bytes(uint32_t channel_id, std::string_view bytes) {
    return enqueue(true, channel_payload(channel_id, bytes));
}

void LoopbackConnection::send_event(const std::string& event, const Json& payload) {
    enqueue(false, event_text(event, payload));
}

void LoopbackConnection::send_hello() {
    enqueue(false, hello_text(id_, label_));
}

// Runs as a task posted by enqueue. The queue is swapped out under the lock and sent after its
// release, so threads that enqueue do not wait for libsoup.
void LoopbackConnection::flush(SoupWebsocketConnection* ws) {
    std::deque<Frame> frames;
    {
        std::lock_guard lock(mu_);
        // Cleared under the same lock that empties the queue, so a message arriving after this
        // posts a new flush and is not stranded.
        flush_posted_ = false;
        if (closed_) return;
        uint64_t total = 0;
        for (const auto& f : queue_) total += frame_header_size(f.data.size()) + f.data.size();
        // The bytes move from queued_ to handed_ in one locked step, so enqueue counts them once.
        // Headers are included because the stream counts them too: payloads of 100 and 200 bytes
        // add 102 + 204 = 306.
        handed_ += total;
        queued_ = 0;
        frames.swap(queue_);
    }
    // The socket may have started closing since the flush was posted, and libsoup accepts messages
    // only while it is open.
    if (soup_websocket_connection_get_state(ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
    for (auto& f : frames) {
        // The socket takes the queued text as it is (it frames it into its own buffer).
        auto* data = new std::string(std::move(f.data));
        GBytes* bytes = g_bytes_new_with_free_func(
            data->data(), data->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
            data);
        soup_websocket_connection_send_message(
            ws, f.binary ? SOUP_WEBSOCKET_DATA_BINARY : SOUP_WEBSOCKET_DATA_TEXT, bytes);
        g_bytes_unref(bytes);
    }
}

// Safe to repeat: close_socket and socket_closed may both call it for one connection. Afterwards
// enqueue returns false and a flush already posted does nothing.
void LoopbackConnection::mark_closed() {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
    queued_ = 0;
}

// Callable from any thread. The decision is made under mu_, while logging and posting wait until
// it is released.
bool LoopbackConnection::enqueue(bool binary, std::string data) {
    bool post_flush = false;
    bool overflow = false;
    size_t waiting = 0;
    {
        std::lock_guard lock(mu_);
        if (closed_) return false;
        const uint64_t handed = handed_.load(), written = written_->load();
        // The stream also counts pong and close frames, which flush does not add to handed_, so
        // written can be ahead; the unsigned difference would then wrap around.
        const uint64_t in_socket = handed > written ? handed - written : 0;
        waiting = queued_ + in_socket + data.size();
        // With a cap of 1000, 200 bytes queued, 900 handed over and 400 written, 700 are waiting:
        // a message of 300 still fits, one of 301 closes the connection.
        if (waiting > cap_) {
            overflow = true;
            // Set here and not in the posted close, so messages sent in between are refused and
            // the overflow is reported once.
            closed_ = true;
            queue_.clear();
            queued_ = 0;
        } else {
            queued_ += data.size();
            queue_.push_back(Frame{binary, std::move(data)});
            // One posted flush delivers everything queued before it runs, so a burst of messages
            // costs one task.
            post_flush = !flush_posted_;
            flush_posted_ = true;
        }
    }
    // The core is held weakly, so a connection can outlive the server; then there is nobody to
    // post to.
    auto core = core_.lock();
    if (!core) return !overflow;
    LoopbackServer::Core* c = core.get();
    if (overflow) {
        LoopbackServer::Core::logger()->warn(
            "closing the {} page's connection {}: {} bytes wait for delivery, over "
            "the limit of {}; the page does not read its messages",
            label_, id_, waiting, cap_);
        // The task carries the id, not a pointer to the connection, because the entry may be gone
        // from sockets when it runs.
        core->post([c, id = id_] {
            c->close_socket(id, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                            "too many undelivered messages");
        });
        return false;
    }
    if (post_flush) core->post([c, id = id_] { c->flush(id); });
    return true;
}

void LoopbackServer::Core::handle_socket(SoupServerMessage* msg, GHashTable* query) {
    const char* label =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "label")) : nullptr;
    // A missing query, a missing label and an unknown one all end in the same 400 answer.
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
    // The connection can be taken over only after the 101 answer is written, which this signal
    // reports. The label is copied, as the query table belongs to the request; the closure frees
    // the copy.
    g_signal_connect_data(
        msg, "wrote-informational", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
            auto* u = static_cast<Upgrade*>(data);
            u->core->open_socket(m, u->label);
        }),
        new Upgrade{this, label},
        [](gpointer data, GClosure*) { delete static_cast<Upgrade*>(data); }, GConnectFlags(0));
}

void LoopbackServer::Core::open_socket(SoupServerMessage* msg, const std::string& label) {
    auto id = random_token(16);
    // Looked up before the steal, while the message still has its connection.
    GSocket* socket = socket_of(msg);
    GIOStream* stolen = soup_server_message_steal_connection(msg);
    if (!stolen) return;
    // Checked after the steal because the stream is ours from there on, and each early return has
    // to close and release it.
    if (!id) {
        logger()->error("cannot name a page socket: {}", id.error());
        g_io_stream_close(stolen, nullptr, nullptr);
        g_object_unref(stolen);
        return;
    }
    auto conn =
        std::make_shared<LoopbackConnection>(weak_from_this(), *id, label, options.queue_cap);
    // Counting starts after the handshake answer, so its bytes do not enter the comparison with
    // handed_.
    GIOStream* io = counting_io_stream(stolen, conn->written());
    if (!io) {
        logger()->error("the page connection's stream cannot be polled; closing it");
        g_io_stream_close(stolen, nullptr, nullptr);
        g_object_unref(stolen);
        return;
    }
    const char* origin =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
    // The reference returned here is kept in sockets and released by socket_closed.
    SoupWebsocketConnection* ws =
        soup_websocket_connection_new(io, soup_server_message_get_uri(msg),
                                      SOUP_WEBSOCKET_CONNECTION_SERVER, origin, nullptr, nullptr);
    // The WebSocket connection holds io, whose output stream holds the stolen connection, so both
    // local references can go.
    g_object_unref(io);
    g_object_unref(stolen);
    // Pages only listen; they have nothing large to say.
    soup_websocket_connection_set_max_incoming_payload_size(ws, 64 * 1024);
    soup_websocket_connection_set_keepalive_interval(ws, 0);

    // Handlers look the entry up by id, so a signal arriving after its removal does nothing. Each
    // handler owns a separate copy.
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
    // Only logs; the entry is removed by the "closed" handler.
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

// The first message must be the token. Until it matches, the connection is not on the bus and gets
// no events.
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
    // From here on handle_call also accepts this id in a Tavro-Connection header and ties the call
    // to this connection.
    s.authorized = true;
    set_phase(s.socket, Phase::Socket);
    s.conn->send_hello();  // first, before any event can be queued
    bus.add(s.conn);
    logger()->info("{} page connected over loopback ({})", s.conn->label(), id);
}

// A missing id is normal: the socket may have closed between the post and this call.
void LoopbackServer::Core::flush(const std::string& id) {
    auto it = sockets.find(id);
    if (it != sockets.end()) it->second.conn->flush(it->second.ws);
}

// Starts the closing handshake after refusing further messages. The entry stays in sockets until
// "closed" arrives and socket_closed removes it.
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
    // The bus or a running call may still hold the connection, so it must refuse messages from now
    // on.
    it->second.conn->mark_closed();
    SoupWebsocketConnection* ws = it->second.ws;
    sockets.erase(it);
    logger()->info("page connection {} closed", id);
    // Released last: id is owned by a signal handler attached to ws and could be destroyed with
    // it.
    g_object_unref(ws);
}

}  // namespace tavro::shell
