// The loopback transport's server thread and its public face.
#include "shell/loopback.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/threads.hpp"
#include "shell/loopback_core.hpp"

namespace tavro::shell {

namespace {

constexpr size_t kTokenBytes = 32;

}  // namespace

// ---- posting to the server thread ----

bool LoopbackServer::Core::post(std::function<void()> fn) {
    // Held across both the check and the attach: run() clears `accepting` under the same lock
    // before it drops the context, so an accepted function never meets a dead `ctx`.
    std::lock_guard lock(post_mu);
    if (!accepting) return false;
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where steady socket traffic could keep posted work
    // waiting.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // One run per post. The destroy callback below frees the function, also when the
            // context goes away before it ran.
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
    // The context must be this thread's default before the server listens, because libsoup
    // attaches its sources to the thread-default context.
    ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    loop = g_main_loop_new(ctx, FALSE);
    server = soup_server_new("server-header", "tavro", nullptr);

    // Early handlers run once the head is in and before the body is read, so a request can be
    // answered here without taking its body.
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
        // A quarter of the shorter timeout, kept within 10 to 500 ms: the default 10 s gives 2500,
        // cut to 500; a 100 ms timeout gives 25.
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
            // Opened before `started` is fulfilled, so the caller can post as soon as start()
            // returns; what arrives before the loop runs waits in the context.
            std::lock_guard lock(post_mu);
            accepting = true;
        }
        // An empty string means success. `started` belongs to start(), which may return after
        // this, so it must not be touched again.
        started.set_value("");
        g_main_loop_run(loop);
    } else {
        started.set_value(fmt::format("cannot listen on 127.0.0.1:{}: {}", wanted_port, error));
    }

    {
        // From here post() refuses. The teardown below also runs when listening failed, hence the
        // check on `sweep_source`.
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

// Runs on the server thread, posted by the destructor. It starts the closing handshakes and ends
// the loop; run() then releases the sockets and the server.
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

// ---- the public face ----

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(Router& router, EventBus& bus,
                                                              uint16_t port,
                                                              LoopbackOptions options) {
    auto token = random_token(kTokenBytes);
    if (!token) return fail("cannot create the loopback token: " + token.error());
    auto core = std::make_shared<Core>(router, bus, options, std::move(*token));
    std::promise<std::string> started;
    auto result = started.get_future();
    // The thread shares ownership of the core. Capturing `started` by reference works because this
    // function waits for the result before leaving.
    std::jthread thread =
        named_jthread("tavro-loopback", [core, port, &started] { core->run(port, started); });
    std::string error = result.get();
    if (!error.empty()) {
        // A failed run() still has its teardown to finish after reporting the error.
        thread.join();
        return fail(std::move(error));
    }
    Core::logger()->info("loopback transport listening on 127.0.0.1:{}", core->port);
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(core), std::move(thread)));
}

LoopbackServer::LoopbackServer(std::shared_ptr<Core> core, std::jthread thread)
    : core_(std::move(core)), thread_(std::move(thread)) {}

LoopbackServer::~LoopbackServer() {
    Core* c = core_.get();
    // Posted, not called, since the sockets and the server are used on their own thread; a quit
    // made there also cannot come before the loop has started. If the post is refused, the loop
    // has already ended and the join is enough. The destructor must not run on the server thread,
    // which cannot join itself.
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
