#pragma once
// The insides of the loopback transport, shared by its files: the server core (loopback.cpp:
// its thread and public face; loopback_listener.cpp: accepting and tracking connections;
// loopback_requests.cpp: the checks on a request head; loopback_serving.cpp: calls and pages;
// loopback_sockets.cpp: the pages' event sockets) and a page's event connection. Everything of
// the core runs on the server thread unless it says otherwise.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/call.hpp"
#include "base/logging.hpp"
#include "base/random.hpp"
#include "base/result.hpp"
#include "shell/loopback.hpp"
#include "shell/loopback_head.hpp"

namespace tavro::shell {

class LoopbackConnection;

struct LoopbackServer::Core : std::enable_shared_from_this<LoopbackServer::Core> {
    Core(Router& r, EventBus& b, LoopbackOptions o, std::string t)
        : router(r), bus(b), options(o), token(std::move(t)) {}

    static auto logger() { return log::get("tavro_lib::shell::loopback"); }
    static void set_text(SoupServerMessage* msg, guint status, std::string_view type,
                         std::string_view body);

    Router& router;
    EventBus& bus;
    const LoopbackOptions options;
    const std::string token;
    uint16_t port = 0;
    // What Host may name, and Origin when present: our own address, by number or by name.
    OwnNames own;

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

    // Runs `fn` on the server thread; false once the server has stopped. Any thread.
    bool post(std::function<void()> fn);

    // ---- server thread only ----
    void run(uint16_t wanted_port, std::promise<std::string>& started);
    void shutdown();
    void set_own_names();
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

    bool send_channel(uint32_t channel_id, ChannelMessage message) override;
    bool send_channel_bytes(uint32_t channel_id, std::string_view bytes) override;
    void send_event(const std::string& event, const Json& payload) override;
    void send_hello();

    std::shared_ptr<std::atomic<uint64_t>> written() const { return written_; }

    // Server thread: hands everything queued to the socket.
    void flush(SoupWebsocketConnection* ws);
    void mark_closed();

  private:
    struct Frame {
        bool binary;
        std::string data;
    };

    bool enqueue(bool binary, std::string data);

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

}  // namespace tavro::shell
