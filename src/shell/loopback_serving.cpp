// What a request that passed its checks gets: a command call, a local file, or a page of the
// app.
#include <memory>

#include "base/json.hpp"
#include "shell/assets.hpp"
#include "shell/call_builder.hpp"
#include "shell/local_files.hpp"
#include "shell/loopback_core.hpp"
#include "shell/loopback_files.hpp"

namespace tavro::shell {

namespace {

// Public page files being written at once.
constexpr size_t kMaxPagesInFlight = 32;

}  // namespace

void LoopbackServer::Core::set_text(SoupServerMessage* msg, guint status, std::string_view type,
                                    std::string_view body) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, std::string(type).c_str(), SOUP_MEMORY_COPY, body.data(),
                                     body.size());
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
    } else if (auto inner = path_behind_token(path, token)) {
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

}  // namespace tavro::shell
