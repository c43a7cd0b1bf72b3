#pragma once
// The in-window transport: the WebKitGTK custom scheme "tavro" serves the pages at
// tavro://localhost, takes command calls as POST /ipc/<name> and keeps each page's event
// connection open as the streaming response of GET /ipc/stream.
//
// Who may call: only the app's own top-level documents. A same-origin fetch from an app page
// carries no Origin header but a Referer of the app origin; a fetch from a foreign iframe carries
// its own Origin (cors mode) or at most its own Referer (no-cors, forms, images). So a call counts
// as the app's own only when its web view shows an app page, no foreign Origin is present and its
// Referer is an app page. Anything else is refused by the router ("... not allowed by ACL").
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/router.hpp"
#include "shell/wire_format.hpp"

namespace tavro::shell {

inline constexpr std::string_view kAppScheme = "tavro";
inline constexpr std::string_view kAppOrigin = "tavro://localhost";

// An address of the app origin: "tavro://localhost" or anything below "tavro://localhost/".
bool is_app_url(std::string_view url);

// What a request says about where it comes from.
struct RequestFacts {
    std::string view_uri;                     // the web view's current address
    std::optional<std::string> origin;        // Origin header
    std::optional<std::string> referer;       // Referer header
    std::optional<std::string> content_type;  // Content-Type header (POST only)
    bool has_body = false;
};

// True for a request of the app's own top-level document (see the file comment). A POST must
// also carry the transport's own media type (application/json or application/octet-stream),
// which no-cors requests and form posts cannot set.
bool is_app_document_request(const RequestFacts& facts);

// ---- the event connection ----

// A page's event connection: frames go into a socket pair whose other end is the response body.
// Writes never block; what the socket cannot take waits in memory (only then is a message copied)
// and is flushed from the main loop. The connection closes when the page stops reading (its
// end of the socket goes: the main loop hears the hang-up even while nothing is written, so a
// turn or a sign-in of a page that went away stops at once), when a newer page of the same web
// view connects, or when its web view goes away.
class StreamConnection final : public Connection,
                               public std::enable_shared_from_this<StreamConnection> {
  public:
    // The connection and the stream WebKit reads (owned by the caller).
    static Result<std::pair<std::shared_ptr<StreamConnection>, GInputStream*>> open(
        std::string label);
    ~StreamConnection() override;

    const std::string& label() const override { return label_; }
    const std::string& id() const { return id_; }
    bool send_channel(uint32_t channel_id, ChannelMessage message) override;
    bool send_channel_bytes(uint32_t channel_id, std::string_view bytes) override;
    void send_event(const std::string& event, const Json& payload) override;
    bool closed() const override { return closed_.load(); }
    void close();

    StreamConnection(std::string label, std::string id, int write_fd);

  private:
    // Writes one message given as its head and body: straight into the socket while nothing
    // waits, the rest queued. False once closed.
    bool write_parts(std::string_view head, std::string_view body);
    // Sends what the socket takes now of head + body; the bytes sent.
    size_t send_now_locked(std::string_view head, std::string_view body);
    void flush_locked();
    void close_locked();
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer data);
    static gboolean on_hangup(gint fd, GIOCondition condition, gpointer data);
    void watch_hangup();

    const std::string label_;
    const std::string id_;
    std::mutex mu_;
    int fd_ = -1;
    std::string pending_;
    size_t offset_ = 0;
    unsigned watch_ = 0;
    unsigned hangup_watch_ = 0;
    std::atomic<bool> closed_{false};
};

// The label of a web view without an open event connection: calls still need to know their window.
class DetachedConnection final : public Connection {
  public:
    explicit DetachedConnection(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t, ChannelMessage) override { return false; }
    void send_event(const std::string&, const Json&) override {}
    bool closed() const override { return true; }

  private:
    std::string label_;
};

// ---- the transport ----

class WebviewTransport {
  public:
    // Extra request handler for a path prefix (test tooling). Gets the request, its path and
    // method, the body, the window label and whether the app's own document made the request;
    // must finish the request.
    struct ExtraRequest {
        WebKitURISchemeRequest* request;
        std::string path;
        std::string method;
        std::string body;
        std::string label;
        WebKitWebView* view;
        bool app_document;
    };
    using ExtraHandler = std::function<void(const ExtraRequest&)>;
    // Sees every answered call and every refused event stream (test tooling).
    using Observer =
        std::function<void(const std::string& name, const RequestFacts& facts, bool app_document,
                           unsigned status, const std::string& body)>;

    WebviewTransport(Router& router, EventBus& bus);
    ~WebviewTransport();
    WebviewTransport(const WebviewTransport&) = delete;
    WebviewTransport& operator=(const WebviewTransport&) = delete;

    // Registers the scheme on the context. Main thread.
    void install(WebKitWebContext* context);
    // A web view of the window `label`; forgotten (its connections closed) when it is destroyed.
    void add_view(WebKitWebView* view, const std::string& label);
    // The live event connections of a window's pages.
    bool has_live_connection(const std::string& label) const;
    // Closes the event connections of one web view.
    void close_streams(WebKitWebView* view);
    // Closes every connection (at exit).
    void close_all();

    void set_extra_handler(std::string prefix, ExtraHandler handler);
    void set_observer(Observer observer) { observer_ = std::move(observer); }

    // Finishes a request with a complete body.
    static void respond(WebKitURISchemeRequest* request, unsigned status, const std::string& mime,
                        std::string body,
                        const std::vector<std::pair<std::string, std::string>>& headers = {});

  private:
    struct View {
        std::string label;
        std::shared_ptr<DetachedConnection> detached;
        std::vector<std::shared_ptr<StreamConnection>> streams;
    };

    static void on_request(WebKitURISchemeRequest* request, void* self);
    static void on_view_destroyed(void* self, GObject* view);
    void handle(WebKitURISchemeRequest* request);
    void handle_call(WebKitURISchemeRequest* request, View& view, const std::string& path,
                     std::string body, const RequestFacts& facts);
    void handle_stream(WebKitURISchemeRequest* request, WebKitWebView* web_view, View& view);
    void serve_page_asset(WebKitURISchemeRequest* request, const std::string& path);

    Router& router_;
    EventBus& bus_;
    // Main thread only, except has_live_connection (under mu_).
    mutable std::mutex mu_;
    std::map<WebKitWebView*, View> views_;
    std::vector<std::pair<std::string, ExtraHandler>> extra_;
    Observer observer_;
};

}  // namespace tavro::shell
