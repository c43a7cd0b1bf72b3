/*
 * Serves the app's pages, calls and event streams to its web views through a custom URI scheme.
 * Each request enters at on_request and goes to handle, which accepts registered views only and
 * picks a route by path. A stream request opens a StreamConnection, a socket pair whose read end
 * becomes an endless response body while the event bus and running calls get the write end. Calls
 * go through the router and are answered later on the main thread. The transport's mutex guards
 * the views and their streams; each connection's own mutex guards its descriptor, buffer and
 * watches.
 */
#include "shell/webview_transport.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "shell/assets.hpp"
#include "shell/call_builder.hpp"
#include "shell/local_files.hpp"
#include "shell/main_thread.hpp"
#include "shell/webview_files.hpp"

namespace tavro::shell {

namespace {

auto logger() {
    return log::get("tavro_lib::shell::webview");
}

// A page's answer must not pass a frame of its own: a foreign document sends its own Origin.
bool foreign_origin(const std::optional<std::string>& origin) {
    // A missing Origin is not foreign here; is_app_document_request still demands a Referer from
    // the app.
    return origin && *origin != kAppOrigin;
}

// Blocks until the body has been read. A request without a body stream gives an empty string,
// which handle then records as having no body.
std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buf[16384];
    for (;;) {
        gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buf, static_cast<size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

// Keeps an absent header (nullopt) apart from an empty one, because the checks on Origin and
// Referer treat the two differently.
std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
    if (!headers) return std::nullopt;
    const char* v = soup_message_headers_get_one(headers, name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// The outgoing buffer a drained connection keeps for the next messages.
constexpr size_t kKeptBuffer = 1u << 20;
constexpr size_t kMaxPending = 64u
                               << 20;  // a page that stops reading is dropped, not buffered forever

}  // namespace

bool is_app_url(std::string_view url) {
    if (url == kAppOrigin) return true;
    // The character after the origin must be a slash. Without that test, a longer host that merely
    // begins with the origin, such as the origin followed by ".example/", would pass as the app.
    return url.size() > kAppOrigin.size() && url.starts_with(kAppOrigin) &&
           url[kAppOrigin.size()] == '/';
}

// Decides whether the caller is one of the app's own documents. The view must show the app, an
// Origin must match if there is one, and a Referer is required, so a request without one is
// refused.
bool is_app_document_request(const RequestFacts& f) {
    if (!is_app_url(f.view_uri)) return false;
    if (foreign_origin(f.origin)) return false;
    if (!f.referer || !is_app_url(*f.referer)) return false;
    // A file shown from disk has the app's origin too, but it is never a caller.
    if (std::string_view(*f.referer).substr(kAppOrigin.size()).starts_with(kLocalFilePrefix))
        return false;
    // Parameters, case and trailing spaces do not count: "Application/JSON ; charset=utf-8" is cut
    // at the semicolon, lowered and trimmed to "application/json". A plain HTML form can send
    // neither of the two accepted types.
    if (f.content_type) {
        std::string type = text::ascii_lower(f.content_type->substr(0, f.content_type->find(';')));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type != "application/json" && type != "application/octet-stream") return false;
    } else if (f.has_body) {
        // A body must declare its type; a request with neither type nor body is fine.
        return false;
    }
    return true;
}

// ---- StreamConnection ----

StreamConnection::StreamConnection(std::string label, std::string id, int write_fd)
    : label_(std::move(label)), id_(std::move(id)), fd_(write_fd) {}

// Both watches hold only weak pointers, so they cannot keep the object alive, and close removes
// any that remain.
StreamConnection::~StreamConnection() {
    close();
}

// Returns the connection together with the stream WebKit will read; the caller owns one reference
// to that stream. The greeting is written before anyone else has the connection, so it is the
// first frame the page sees.
Result<std::pair<std::shared_ptr<StreamConnection>, GInputStream*>> StreamConnection::open(
    std::string label) {
    // No entropy at all refuses the stream: a guessable id would let another page take it.
    auto id = random_token(16);
    if (!id) return fail(fmt::format("cannot open the event stream: {}", id.error()));
    // A socket pair rather than a pipe: a write after the page is gone fails with EPIPE
    // without raising SIGPIPE, whatever the process's signal disposition.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return fail(fmt::format("cannot open the event stream: {}", g_strerror(errno)));
    }
    // Each end works in one direction only: fds[0] is read by the page, fds[1] is written by the
    // connection.
    shutdown(fds[0], SHUT_WR);
    shutdown(fds[1], SHUT_RD);
    // Room for bursts of terminal output before anything waits in memory.
    int size = 1 << 20;
    // The kernel may grant less than asked. That is no error, since whatever does not fit waits in
    // pending_.
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    auto conn = std::make_shared<StreamConnection>(std::move(label), std::move(*id), fds[1]);
    // TRUE hands fds[0] to the stream, which closes it; fds[1] belongs to the connection from the
    // line above.
    GInputStream* stream = g_unix_input_stream_new(fds[0], TRUE);
    // The greeting tells the page its id, which the page can send back in the tavro-connection
    // header so that handle_call finds this connection.
    const std::string hello = hello_text(conn->id(), conn->label());
    const auto head = stream_head(kStreamText, hello.size());
    conn->write_parts(std::string_view(head.data(), head.size()), hello);
    // Needs the shared_ptr made above, because the watch takes its weak pointer from
    // weak_from_this.
    conn->watch_hangup();
    return std::make_pair(std::move(conn), stream);
}

// Notices a page that goes away while nothing is being written; without this watch only the next
// failed write would reveal it.
void StreamConnection::watch_hangup() {
    std::lock_guard lock(mu_);
    // Writing the greeting may already have closed the connection.
    if (closed_ || fd_ < 0) return;
    // The source owns this heap copy and frees it through the destroy callback, whether the source
    // is removed or ends by itself.
    auto* weak = new std::weak_ptr<StreamConnection>(weak_from_this());
    hangup_watch_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd_, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), on_hangup, weak,
        [](gpointer p) { delete static_cast<std::weak_ptr<StreamConnection>*>(p); });
}

gboolean StreamConnection::on_hangup(gint, GIOCondition, gpointer data) {
    // The strong pointer is declared before the lock so that it is destroyed after it. If it is
    // the last one, the destructor locks mu_ again, which would deadlock while the lock was still
    // held.
    auto self = static_cast<std::weak_ptr<StreamConnection>*>(data)->lock();
    if (!self) return G_SOURCE_REMOVE;
    std::lock_guard lock(self->mu_);
    self->hangup_watch_ = 0;  // removed by returning below, not by close_locked
    self->close_locked();
    return G_SOURCE_REMOVE;
}

// Bytes travel raw behind a channel head, while JSON is wrapped with the channel id into a text
// frame. False means the connection is closed and the message is lost.
bool StreamConnection::send_channel(uint32_t channel_id, ChannelMessage message) {
    if (auto* bytes = std::get_if<std::string>(&message))
        return send_channel_bytes(channel_id, *bytes);
    const std::string text = channel_text(channel_id, std::move(std::get<Json>(message)));
    const auto head = stream_head(kStreamText, text.size());
    return write_parts(std::string_view(head.data(), head.size()), text);
}

bool StreamConnection::send_channel_bytes(uint32_t channel_id, std::string_view bytes) {
    const auto head = stream_channel_head(channel_id, bytes.size());
    return write_parts(std::string_view(head.data(), head.size()), bytes);
}

// The result is dropped: an event for a closed connection has nobody to reach.
void StreamConnection::send_event(const std::string& event, const Json& payload) {
    const std::string text = event_text(event, payload);
    const auto head = stream_head(kStreamText, text.size());
    write_parts(std::string_view(head.data(), head.size()), text);
}

// Sends one frame, head then body, and never blocks. What the socket does not take is copied to
// pending_, so the caller's buffers are free on return. The lock covers the whole frame, which
// keeps frames from different threads from mixing.
bool StreamConnection::write_parts(std::string_view head, std::string_view body) {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    size_t sent = 0;
    // A direct send is allowed only when nothing is waiting; otherwise this frame would overtake
    // older bytes and break the framing.
    if (offset_ == pending_.size()) {
        pending_.clear();
        offset_ = 0;
        sent = send_now_locked(head, body);
        if (closed_) return false;
        if (sent == head.size() + body.size()) return true;
    }
    // Counts the unsent backlog plus the rest of this frame. With 63 MiB waiting, a 2 MiB frame
    // exceeds the 64 MiB limit and closes the connection. Dropping just that frame is no option
    // once part of it has been sent.
    if (pending_.size() - offset_ + head.size() + body.size() - sent > kMaxPending) {
        logger()->warn("the page of window {} stopped reading its events; closing its connection",
                       label_);
        close_locked();
        return false;
    }
    // Only the unsent tail is kept. With an 8-byte head and a 100-byte body, 50 bytes sent leave
    // the body from byte 42 on.
    if (sent < head.size()) {
        pending_.append(head.substr(sent));
        pending_.append(body);
    } else {
        pending_.append(body.substr(sent - head.size()));
    }
    // Tries once more and, if the socket is still full, installs the watch that sends the rest
    // later.
    flush_locked();
    return !closed_;
}

// Returns how many bytes of head and body together went out. A short count means either a full
// socket or a closed connection, so the caller has to check closed_ as well. Needs mu_.
size_t StreamConnection::send_now_locked(std::string_view head, std::string_view body) {
    size_t sent = 0;
    const size_t total = head.size() + body.size();
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        if (sent < head.size()) {
            // Gathers both parts into one call, which spares copying them into a joint buffer.
            // After a partial send the next round resumes inside the head or the body.
            parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
            if (!body.empty()) parts[count++] = {const_cast<char*>(body.data()), body.size()};
        } else {
            const size_t at = sent - head.size();
            parts[count++] = {const_cast<char*>(body.data() + at), body.size() - at};
        }
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<size_t>(count);
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EPIPE: the page no longer reads this stream.
        close_locked();
        break;
    }
    return sent;
}

// Sends from offset_ onwards instead of erasing the front after each partial send, which would
// move the remaining bytes every time. Needs mu_ and an open descriptor.
void StreamConnection::flush_locked() {
    while (offset_ < pending_.size()) {
        ssize_t n = ::send(fd_, pending_.data() + offset_, pending_.size() - offset_,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            offset_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // One watch is enough; when on_writable itself calls this, the watch is still set and
            // must not be added twice.
            if (!watch_) {
                auto* weak = new std::weak_ptr<StreamConnection>(weak_from_this());
                watch_ = g_unix_fd_add_full(
                    G_PRIORITY_DEFAULT, fd_, G_IO_OUT, on_writable, weak,
                    [](gpointer p) { delete static_cast<std::weak_ptr<StreamConnection>*>(p); });
            }
            return;
        }
        // EPIPE: the page no longer reads this stream.
        close_locked();
        return;
    }
    pending_.clear();
    offset_ = 0;
    // A page that fell behind once leaves a large buffer: give it back once drained.
    if (pending_.capacity() > kKeptBuffer) std::string().swap(pending_);
}

// Runs on the main loop when the socket has room again, and stays installed until the backlog is
// gone.
gboolean StreamConnection::on_writable(gint, GIOCondition, gpointer data) {
    auto self = static_cast<std::weak_ptr<StreamConnection>*>(data)->lock();
    if (!self) return G_SOURCE_REMOVE;
    std::lock_guard lock(self->mu_);
    if (self->closed_) return G_SOURCE_REMOVE;
    self->flush_locked();
    if (self->closed_ || self->offset_ >= self->pending_.size()) {
        // Returning G_SOURCE_REMOVE destroys the source, so its id must be forgotten; otherwise a
        // later close would remove an id that no longer exists, and flush_locked would never
        // install a new watch.
        self->watch_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void StreamConnection::close() {
    std::lock_guard lock(mu_);
    close_locked();
}

// Closes once, however many paths get here: a failed write, a hangup, the size limit, a replaced
// page or the destructor. Needs mu_.
void StreamConnection::close_locked() {
    if (closed_.exchange(true)) return;
    // The watches go before the descriptor is closed. Its number can be reused at once, and a
    // surviving watch would then poll someone else's file.
    if (watch_) {
        g_source_remove(watch_);
        watch_ = 0;
    }
    if (hangup_watch_) {
        g_source_remove(hangup_watch_);
        hangup_watch_ = 0;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    offset_ = 0;
}

// ---- WebviewTransport ----

WebviewTransport::WebviewTransport(Router& router, EventBus& bus) : router_(router), bus_(bus) {}

WebviewTransport::~WebviewTransport() {
    close_all();
}

// The context keeps a bare pointer to this transport, which therefore has to outlive the requests
// the context may deliver.
void WebviewTransport::install(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_request,
                                           this, nullptr);
}

// A view must be added before it loads an app page, because handle refuses unknown views. Until a
// page opens its stream, calls use the detached connection.
void WebviewTransport::add_view(WebKitWebView* view, const std::string& label) {
    {
        std::lock_guard lock(mu_);
        views_[view] = View{label, std::make_shared<DetachedConnection>(label), {}};
    }
    g_object_weak_ref(G_OBJECT(view), on_view_destroyed, this);
}

// The view is already being disposed of here, so its address serves only as a map key. The streams
// are moved out and closed after the transport's lock is released.
void WebviewTransport::on_view_destroyed(void* self_ptr, GObject* view) {
    auto* self = static_cast<WebviewTransport*>(self_ptr);
    std::vector<std::shared_ptr<StreamConnection>> streams;
    {
        std::lock_guard lock(self->mu_);
        auto it = self->views_.find(reinterpret_cast<WebKitWebView*>(view));
        if (it == self->views_.end()) return;
        streams = std::move(it->second.streams);
        self->views_.erase(it);
    }
    for (auto& s : streams) s->close();
}

// A closed connection can stay in the list until a new page replaces it, hence the test on each
// one.
bool WebviewTransport::has_live_connection(const std::string& label) const {
    std::lock_guard lock(mu_);
    for (const auto& [view, v] : views_) {
        if (v.label != label) continue;
        for (const auto& s : v.streams) {
            if (!s->closed()) return true;
        }
    }
    return false;
}

// The view stays registered, so its next page can open a stream again.
void WebviewTransport::close_streams(WebKitWebView* view) {
    std::vector<std::shared_ptr<StreamConnection>> streams;
    {
        std::lock_guard lock(mu_);
        auto it = views_.find(view);
        if (it == views_.end()) return;
        streams.swap(it->second.streams);
    }
    for (auto& s : streams) s->close();
}

// Collects the streams under the lock and closes them outside it, so no connection's mutex is
// taken while the transport's is held.
void WebviewTransport::close_all() {
    std::vector<std::shared_ptr<StreamConnection>> streams;
    {
        std::lock_guard lock(mu_);
        for (auto& [view, v] : views_) {
            for (auto& s : v.streams) streams.push_back(s);
            v.streams.clear();
        }
    }
    for (auto& s : streams) s->close();
}

// Handlers are tried in the order they were added and the first matching prefix wins. The stream
// and call routes come before them, local files and page assets after. The list is not guarded by
// mu_, so add to it on the thread that serves requests.
void WebviewTransport::set_extra_handler(std::string prefix, ExtraHandler handler) {
    extra_.emplace_back(std::move(prefix), std::move(handler));
}

// The body moves to a heap string that the GBytes points into and frees with its last reference,
// so large answers are not copied. Headers are appended, so a repeated name keeps all its values.
void WebviewTransport::respond(WebKitURISchemeRequest* request, unsigned status,
                               const std::string& mime, std::string body,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto size = static_cast<gint64>(body.size());
    auto* holder = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void WebviewTransport::on_request(WebKitURISchemeRequest* request, void* self) {
    static_cast<WebviewTransport*>(self)->handle(request);
}

// The order of the routes matters: the exact stream path is tested before the call prefix, and
// page assets take what is left.
void WebviewTransport::handle(WebKitURISchemeRequest* request) {
    WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    View* view = nullptr;
    {
        std::lock_guard lock(mu_);
        auto it = web_view ? views_.find(web_view) : views_.end();
        if (it != views_.end()) view = &it->second;
    }
    // Only our own windows' web views, and only the one host.
    if (!view || !uri || !is_app_url(uri)) {
        respond(request, 403, "text/plain", "forbidden");
        return;
    }
    const char* view_uri = webkit_web_view_get_uri(web_view);
    // WebKit may give no method or path; these count as GET and "/".
    const std::string method = webkit_uri_scheme_request_get_http_method(request)
                                   ? webkit_uri_scheme_request_get_http_method(request)
                                   : "GET";
    const std::string path = webkit_uri_scheme_request_get_path(request)
                                 ? webkit_uri_scheme_request_get_path(request)
                                 : "/";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);

    RequestFacts facts;
    facts.view_uri = view_uri ? view_uri : "";
    facts.origin = header(headers, "Origin");
    facts.referer = header(headers, "Referer");

    if (path == "/ipc/stream") {
        if (method != "GET") {
            respond(request, 405, "text/plain", "method not allowed");
            return;
        }
        if (!is_app_document_request(facts)) {
            if (observer_) observer_("<stream>", facts, false, 403, "forbidden");
            respond(request, 403, "text/plain", "forbidden");
            return;
        }
        handle_stream(request, web_view, *view);
        return;
    }
    if (path.starts_with(kIpcPrefix)) {
        if (method != "POST") {
            respond(request, 405, "text/plain", "method not allowed");
            return;
        }
        std::string body = read_body(request);
        // Type and body presence are filled in only on routes that read a body, and before
        // is_app_document_request judges them.
        facts.content_type = header(headers, "Content-Type");
        facts.has_body = !body.empty();
        handle_call(request, *view, path, std::move(body), facts);
        return;
    }
    for (const auto& [prefix, handler] : extra_) {
        if (!path.starts_with(prefix)) continue;
        ExtraRequest extra{request, path, method, read_body(request), view->label, web_view, false};
        facts.content_type = header(headers, "Content-Type");
        facts.has_body = !extra.body.empty();
        // The verdict is only passed along: a handler that must serve the app's own pages alone
        // has to check app_document itself.
        extra.app_document = is_app_document_request(facts);
        handler(extra);
        return;
    }
    // Unlike the call routes, a missing Referer is accepted here, but the path must carry a key.
    // The file is served under the path with the key taken out.
    if (path.starts_with(kLocalFilePrefix)) {
        // Only for the app's own pages: a frame of another origin (a web preview) knows no key.
        auto keyless = strip_local_file_key(path);
        if (!is_app_url(facts.view_uri) || foreign_origin(facts.origin) || !keyless ||
            (facts.referer && !is_app_url(*facts.referer))) {
            respond(request, 403, "text/plain", "forbidden");
            return;
        }
        serve_local_file_in_window(request, *keyless, method);
        return;
    }
    // Pages and their files, for a web view that shows the app.
    if (method != "GET" && method != "HEAD") {
        respond(request, 405, "text/plain", "method not allowed");
        return;
    }
    if (!is_app_url(facts.view_uri)) {
        respond(request, 403, "text/plain", "forbidden");
        return;
    }
    serve_page_asset(request, path);
}

void WebviewTransport::serve_page_asset(WebKitURISchemeRequest* request, const std::string& path) {
    auto asset = serve_asset(path);
    if (!asset) {
        respond(request, 404, "text/plain", "not found");
        return;
    }
    respond(request, static_cast<unsigned>(asset->status), asset->mime, *asset->body,
            asset->headers);
}

// Does not turn a foreign caller away itself: the verdict goes to build_call and the router. The
// reply may come from any thread and after this method has returned.
void WebviewTransport::handle_call(WebKitURISchemeRequest* request, View& view,
                                   const std::string& path, std::string body,
                                   const RequestFacts& facts) {
    const bool app_document = is_app_document_request(facts);
    auto built = build_call(
        {path, webkit_uri_scheme_request_get_http_headers(request), std::move(body), app_document});
    // A call that could not be built has no name, so the observer sees its path instead.
    const std::string name = built ? (*built)->name : path;
    // Has to run exactly once per request, since each run sends an answer and drops the reference
    // taken below. It captures this, so the transport must still exist when the posted task runs.
    auto finish = [this, request, name, facts, app_document](bool ok, std::string json_text) {
        MainThread::post(
            [this, request, ok, name, facts, app_document, text = std::move(json_text)]() mutable {
                if (observer_) observer_(name, facts, app_document, ok ? 200 : 400, text);
                respond(request, ok ? 200 : 400, "application/json", std::move(text),
                        {{"Cache-Control", "no-store"}});
                g_object_unref(request);
            });
        // When the loop has stopped, the request is left to the process exit.
    };
    // Answered on the main thread, whichever thread the command ran on.
    g_object_ref(request);
    if (!built) {
        // A failed build is answered through the same callback, so it is observed, sent as a 400
        // and released like a failed command.
        Reply(std::move(finish)).reject(built.error());
        return;
    }
    auto call = std::move(*built);
    call->reply = std::make_shared<Reply>(std::move(finish));

    // The page's own event connection, if it names one of this web view's; else the window label.
    call->connection = view.detached;
    // Only this view's own live streams are searched, so an id from another window, or from a page
    // already replaced, leaves the detached connection in place.
    if (auto it = call->headers.find("tavro-connection"); it != call->headers.end()) {
        std::lock_guard lock(mu_);
        for (const auto& s : view.streams) {
            if (s->id() == it->second && !s->closed()) call->connection = s;
        }
    }

    Caller caller;
    caller.label = view.label;
    caller.top_level_app_document = app_document;
    router_.route(std::move(call), caller);
}

// Answers with a body that stays open for the life of the page. Failure to open the stream gives a
// 500 and leaves the view's old connection untouched.
void WebviewTransport::handle_stream(WebKitURISchemeRequest* request, WebKitWebView* web_view,
                                     View& view) {
    auto opened = StreamConnection::open(view.label);
    if (!opened) {
        respond(request, 500, "text/plain", opened.error());
        return;
    }
    auto [conn, stream] = std::move(*opened);
    // One page per web view: a new document's connection replaces the old one's.
    std::vector<std::shared_ptr<StreamConnection>> old;
    {
        // Old and new are exchanged under one lock, so a call looking up its connection never sees
        // both. The old ones are closed only after it is released.
        std::lock_guard lock(mu_);
        old.swap(view.streams);
        view.streams.push_back(conn);
    }
    for (auto& s : old) s->close();
    // Events sent from here on wait in the socket or in pending_ until WebKit starts to read,
    // behind the greeting.
    bus_.add(conn);

    // A length of -1 tells WebKit that the size is unknown, so it reads until the write end
    // closes.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    // Drops the reference that open returned; the response holds its own.
    g_object_unref(stream);
    (void)web_view;
}

}  // namespace tavro::shell
