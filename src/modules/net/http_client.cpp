/*
 * Performs one HTTP exchange on a curl multi handle and follows redirects itself, so that a new
 * target passes the redirect policy and the address rules before anything connects to it. Each hop
 * gets a fresh easy handle; curl's callbacks parse the head, feed the sink and note in abort_ why
 * they cut a hop short, and run_hops() turns that note into the next hop or the final outcome.
 * TransferControl is how another thread cancels or resumes the exchange: it sets a flag, then
 * interrupts the poll.
 */
#include "modules/net/http_client.hpp"
#include "base/text.hpp"
#include "modules/net/curl_url.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace tavro::net {
namespace {

// curl's global setup has to come before its other calls; call_once makes transfers that start
// together wait for the first one to finish it.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Other 3xx codes, such as 300 and 304, are handed to the sink as ordinary answers.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string sending_error(const Url& url) {
    return fmt::format("error sending request for url ({})", url.href(false));
}

// How one hop ended, beyond curl's own result.
enum class Abort { None, Redirect, HeadOnly, Stop, Error };

struct CurlFree {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One exchange over all its hops. curl's callbacks hold this object's address, so it must stay in
// place while run() works, and the options, sink and control it refers to must live as long.
class Exchange {
  public:
    Exchange(Request request, std::vector<IpAddr> pinned, const ClientOptions& options,
             ResponseSink& sink, TransferControl& control)
        : req_(std::move(request)), options_(options), sink_(sink), control_(control) {
        original_ = req_.url;
        visited_.push_back(req_.url);
        // The caller has already checked these addresses; redirect_target() adds an entry for each
        // further host.
        pins_[req_.url.host] = std::move(pinned);
        if (options_.total_timeout)
            deadline_ = std::chrono::steady_clock::now() + *options_.total_timeout;
    }

    // The control is attached only while the multi handle exists: detach() comes before the
    // cleanup, so a late cancel or wake cannot reach a freed handle.
    Result<Outcome> run() {
        global_init();
        CURLM* multi = curl_multi_init();
        if (!multi) return fail(fmt::format("builder error for url ({})", req_.url.href(false)));
        control_.attach(multi);
        auto result = run_hops(multi);
        control_.detach();
        curl_multi_cleanup(multi);
        return result;
    }

  private:
    Result<Outcome> run_hops(CURLM* multi) {
        for (;;) {
            // By now the previous hop's easy handle is gone, so the header lists and URL handle it
            // borrowed can be freed.
            reset_hop();
            proxy_ = proxy_for_url(req_.url, options_.proxy_env);
            auto easy = build();
            if (!easy) return easy.take_error();
            CURL* e = easy->get();
            curl_multi_add_handle(multi, e);
            auto ended = wait(multi, e);
            // An easy handle must leave the multi handle before its cleanup, which happens when
            // `easy` goes out of scope.
            curl_multi_remove_handle(multi, e);
            if (ended) return *ended;

            // The reason noted by a callback comes before curl's result: a callback that refuses
            // data makes curl report a write error, so a followed redirect would otherwise look
            // like a failure.
            switch (abort_) {
                case Abort::Redirect:
                    req_ = std::move(*next_);
                    next_.reset();
                    continue;
                case Abort::HeadOnly:
                    return Outcome::Complete;
                case Abort::Stop:
                    return Outcome::Stopped;
                case Abort::Error:
                    return fail(error_);
                case Abort::None:
                    break;
            }
            // With no abort noted, the head decides the text: a timeout before it is complete is a
            // sending error, the same timeout in mid-body is a decoding error.
            if (result_ == CURLE_OK && head_done_) return Outcome::Complete;
            if (!head_done_) return fail(sending_error(req_.url));
            return fail("error decoding response body");
        }
    }

    // Runs the transfer until curl is done with it; an outcome when it ended otherwise.
    std::optional<Outcome> wait(CURLM* multi, CURL* e) {
        for (;;) {
            // Tested before any work, so a cancel that came before attach() is seen too, although
            // it had no handle to interrupt.
            if (control_.cancelled()) return Outcome::Cancelled;
            // The wake flag is looked at only while paused. A grant that arrives between the
            // sink's refusal and this test is therefore kept; a stale one costs at most a needless
            // resume and another pause.
            if (paused_ && control_.take_wake()) {
                // Cleared first because curl_easy_pause() may call on_write() before it returns,
                // and that call may pause again.
                paused_ = false;
                curl_easy_pause(e, CURLPAUSE_CONT);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == e) {
                    // The result is copied at once, since curl's message does not outlive the
                    // removal of the handle.
                    result_ = m->data.result;
                    return std::nullopt;
                }
            }
            if (!sink_.wanted()) return Outcome::Stopped;
            // The wait ends early on network activity, cancel and wake; the timeout only
            // bounds how late a page that went away is noticed.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    // Clears what belongs to one hop. The pins, visited URLs, deadline and body count stay, as
    // they span the exchange.
    void reset_hop() {
        head_ = {};
        head_bytes_ = 0;
        head_done_ = false;
        abort_ = Abort::None;
        error_.clear();
        paused_ = false;
        result_ = CURLE_OK;
        slists_.clear();
        url_handle_.reset();
    }

    // curl does not copy header or resolve lists, so they are kept here until the next hop's
    // reset.
    curl_slist* list(curl_slist* l) {
        slists_.emplace_back(l);
        return l;
    }

    // Prepares the handle for the current hop. It borrows the URL handle, the lists, the request
    // body and this object, all of which must stay unchanged until the hop is over.
    Result<std::unique_ptr<CURL, CurlFree>> build() {
        auto builder_error = [&] {
            return fail(fmt::format("builder error for url ({})", req_.url.href(false)));
        };
        std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
        url_handle_ = curl_url_of(req_.url);
        if (!easy || !url_handle_) return builder_error();
        CURL* e = easy.get();
        CURLU* u = url_handle_.get();
        const Url& url = req_.url;

        curl_easy_setopt(e, CURLOPT_CURLU, u);
        // Without this curl would fold dot segments, turning "/a/../b" into "/b", and request a
        // path other than the one checked.
        curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Following inside curl would connect to the target before redirect_target() had judged
        // it.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Keeps curl from using signals for its timeouts, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // The body reaches the sink as the server sent it, so a content-encoding header still
        // describes it, and the body limit counts the encoded bytes.
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
        if (deadline_) {
            // What is left of the whole exchange's time; curl wants at least a millisecond.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline_ - std::chrono::steady_clock::now());
            // Zero would mean no limit to curl: when a hop starts 20 ms late, `left` is -20 and
            // curl gets 1, which ends it almost at once.
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(std::max<int64_t>(left.count(), 1)));
        }
        if (options_.low_speed_time) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT,
                             static_cast<long>(options_.low_speed_bytes));
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                             static_cast<long>(options_.low_speed_time->count()));
        }
        // With the three probes set in socket_options(), a dead peer on an idle connection is
        // noticed after about 15 + 3 * 15 = 60 seconds.
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
        curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
        if (!options_.ca_file.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
        // An empty string, unlike an unset option, stops curl from reading proxy variables from
        // the environment itself; the empty NOPROXY does the same for the exceptions.
        // proxy_for_url() alone decides.
        curl_easy_setopt(e, CURLOPT_PROXY, proxy_ ? proxy_->c_str() : "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        // Otherwise a proxy's own "200" reply to CONNECT would reach header_line() and pass for
        // the server's head.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        // Only the addresses that passed the policy: no second lookup, and a connection to
        // anything else is refused at the socket.
        if (!proxy_ && !IpAddr::parse(url.host)) {
            std::string addrs;
            for (const auto& ip : current_pins()) {
                if (!addrs.empty()) addrs += ',';
                // IPv6 addresses need brackets in a resolve entry: one pin of each kind at port
                // 443 gives "host:443:V4,[V6]".
                addrs += ip.v6 ? "[" + ip.to_string() + "]" : ip.to_string();
            }
            curl_slist* resolve = nullptr;
            std::string host = url.host;
            resolve = curl_slist_append(
                resolve, fmt::format("{}:{}:{}", host, url.port_or_default(), addrs).c_str());
            // A name with a trailing dot is entered in both spellings, so the pins are found
            // whichever one curl looks up.
            if (host.size() > 1 && host.back() == '.') {
                host.pop_back();
                resolve = curl_slist_append(
                    resolve, fmt::format("{}:{}:{}", host, url.port_or_default(), addrs).c_str());
            }
            curl_easy_setopt(e, CURLOPT_RESOLVE, list(resolve));
        }
        curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Exchange::open_socket);
        curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Exchange::socket_options);

        // Method and body, as given.
        if (req_.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (req_.method == "GET" && !req_.body) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        if (req_.method != "GET" && req_.method != "HEAD") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req_.method.c_str());
        }
        if (req_.body) {
            // The explicit size lets a body with zero bytes in it go out whole. curl keeps only
            // the pointer, so req_ may change only between hops.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(req_.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, req_.body->data());
            // Setting POSTFIELDS turns the request into a POST, so a GET with a body needs its
            // method name put back.
            if (req_.method == "GET" || req_.method == "HEAD") {
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req_.method.c_str());
            }
        }

        curl_slist* headers = nullptr;
        bool content_type = false;
        for (const auto& [name, value] : req_.headers) {
            // An exact comparison: it relies on lower-case names in the request, as does the
            // header removal in redirect_target().
            content_type = content_type || name == "content-type";
            // "name;" is curl's spelling of a header with an empty value.
            headers = curl_slist_append(
                headers, value.empty() ? (name + ";").c_str() : (name + ": " + value).c_str());
        }
        // No header of curl's own that the caller did not ask for.
        headers = curl_slist_append(headers, "Expect:");
        // A name with nothing after the colon removes curl's own header, here the form type it
        // would add to any posted body.
        if (req_.body && !content_type) headers = curl_slist_append(headers, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list(headers));

        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::on_write);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        return easy;
    }

    // The host always has an entry: the constructor or redirect_target() pins it before the hop
    // starts.
    const std::vector<IpAddr>& current_pins() { return pins_[req_.url.host]; }

    // The last check, on the very address curl is about to connect to; a refusal ends the hop as a
    // sending error. With a proxy the address is the proxy's, so the pins do not apply.
    // SOCK_CLOEXEC keeps the socket out of programs started later.
    static curl_socket_t open_socket(void* data, curlsocktype, curl_sockaddr* addr) {
        auto* self = static_cast<Exchange*>(data);
        if (!self->proxy_) {
            auto ip = IpAddr::from_sockaddr(&addr->addr);
            bool allowed = false;
            for (const auto& p : self->current_pins()) allowed = allowed || (ip && *ip == p);
            if (!allowed) return CURL_SOCKET_BAD;
        }
        return socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
    }

    static int socket_options(void*, curl_socket_t fd, curlsocktype) {
        int count = 3;
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        return CURL_SOCKOPT_OK;
    }

    // Returning anything but the full length makes curl end the transfer.
    static size_t on_header(char* data, size_t size, size_t n, void* ud) {
        auto* self = static_cast<Exchange*>(ud);
        const size_t len = size * n;
        return self->header_line(std::string_view(data, len)) ? len : 0;
    }

    bool header_line(std::string_view line) {
        if (head_done_) return true;  // trailers: not passed on
        // Interim responses count too, since the sum is reset only between hops.
        head_bytes_ += line.size();
        if (head_bytes_ > kMaxHeadBytes) {
            abort_ = Abort::Error;
            error_ = sending_error(req_.url);
            return false;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            head_ = {};
            size_t sp = line.find(' ');
            // In "HTTP/1.1 200 OK" the space is at 8, so at least 12 characters are needed and the
            // status is the three from 9 on.
            if (sp != std::string_view::npos && line.size() >= sp + 4) {
                const auto status = text::parse_unsigned<uint16_t>(line.substr(sp + 1, 3));
                if (!status) return fail_head();
                head_.status = *status;
            } else {
                return fail_head();
            }
            return true;
        }
        if (line.empty()) {
            if (head_.status < 200) {  // an interim response (100, 103): the real one follows
                head_ = {};
                return true;
            }
            head_done_ = true;
            return finish_head();
        }
        // A folded line continues the previous value: "a" followed by an indented "b" becomes "a
        // b".
        if ((line.front() == ' ' || line.front() == '\t') && !head_.headers.empty()) {
            head_.headers.back().second += " " + std::string(text::trim(line));
            return true;
        }
        // Only the first colon splits, so a value such as "10:20" stays whole. Names keep the
        // server's spelling and repeated headers stay separate, in order.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        head_.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(text::trim(line.substr(colon + 1))));
        return true;
    }

    bool fail_head() {
        abort_ = Abort::Error;
        error_ = sending_error(req_.url);
        return false;
    }

    // The head is complete: follow a redirect, or hand the head to the sink.
    bool finish_head() {
        if (options_.follow_redirects && is_redirect(head_.status)) {
            // Three results: a request to follow, a failure noted in abort_, or neither, and then
            // the redirect response itself goes to the sink, as with a 302 that has no Location.
            if (auto next = redirect_target()) {
                if (abort_ == Abort::Error) return false;
                next_ = std::move(*next);
                abort_ = Abort::Redirect;
                return false;
            }
            if (abort_ == Abort::Error) return false;
        }
        // Reached at most once per exchange, because a followed redirect returns earlier.
        sink_.on_head(head_);
        if (!options_.read_body) {
            abort_ = Abort::HeadOnly;
            return false;
        }
        return true;
    }

    // The next request when the redirect is followed; nothing when this response is the answer
    // (or when the redirect failed: abort_ then says so).
    std::optional<Request> redirect_target() {
        const std::string* location = nullptr;
        for (const auto& [name, value] : head_.headers) {
            if (text::ascii_lower(name) == "location") {
                location = &value;
                break;
            }
        }
        if (!location) return std::nullopt;
        // A relative Location is resolved against the current hop's URL; one that cannot be parsed
        // makes this response the answer.
        auto target = parse_url(*location, &req_.url);
        if (!target) return std::nullopt;
        switch (options_.redirect_policy(options_.allow_private, *target, visited_)) {
            case RedirectAction::Error:
                abort_ = Abort::Error;
                error_ = fmt::format("error following redirect for url ({})", req_.url.href(false));
                return std::nullopt;
            case RedirectAction::Stop:
                return std::nullopt;
            case RedirectAction::Follow:
                break;
        }
        Request next = req_;
        next.url = std::move(*target);
        const int status = head_.status;
        // A POST answered with 302 goes on as a GET without its body, while 307 and 308 keep both
        // method and body.
        if ((status == 301 || status == 302 || status == 303) && next.method != "GET" &&
            next.method != "HEAD") {
            next.method = "GET";
            next.body.reset();
        }
        if (status == 303 && next.method != "HEAD") next.method = "GET";
        // Measured against the first URL, not the previous hop. Headers dropped on the way to
        // another origin do not come back if a later hop returns, since each request is copied
        // from the last.
        const bool cross_origin = !next.url.same_origin(original_);
        // A body is for the origin it was written for: a redirect that would carry it elsewhere
        // is the answer.
        if (cross_origin && next.body) return std::nullopt;
        // Without a body, headers that describe one would be false.
        if (!next.body) {
            std::erase_if(next.headers, [](const auto& h) {
                return h.first == "content-type" || h.first == "content-encoding";
            });
        }
        if (cross_origin) {
            std::erase_if(next.headers, [](const auto& h) { return !crosses_origins(h.first); });
        }

        // Each hop passes the address rules like the first; a host already seen keeps the
        // addresses checked for it (no second answer from the name server).
        const std::string& host = next.url.host;
        if (!pins_.contains(host)) {
            auto candidates = host_candidates(host, options_.resolver);
            // A failed lookup is an error, whereas addresses that the rules refuse make the
            // redirect response the answer.
            if (!candidates) {
                abort_ = Abort::Error;
                error_ = sending_error(next.url);
                return std::nullopt;
            }
            auto allowed = filter_allowed_addrs(host, *candidates, options_.allow_private);
            if (!allowed) return std::nullopt;
            pins_[host] = std::move(*allowed);
        }
        // Only targets that are really followed are recorded for the policy.
        visited_.push_back(next.url);
        return next;
    }

    static size_t on_write(char* data, size_t size, size_t n, void* ud) {
        auto* self = static_cast<Exchange*>(ud);
        const size_t len = size * n;
        // Checked before the sink sees the piece, so it never receives more than the limit; a body
        // of exactly the limit passes.
        if (self->body_bytes_ + len > self->options_.body_limit) {
            self->abort_ = Abort::Error;
            self->error_ = body_limit_text(self->options_.body_limit);
            return 0;
        }
        switch (self->sink_.on_chunk(std::string_view(data, len))) {
            case Flow::Next:
                // Counted only once taken: a paused piece comes again and would otherwise count
                // twice.
                self->body_bytes_ += len;
                return len;
            case Flow::Pause:
                self->paused_ = true;
                return CURL_WRITEFUNC_PAUSE;
            case Flow::Stop:
                self->abort_ = Abort::Stop;
                return 0;
        }
        return 0;
    }

    Request req_;
    const ClientOptions& options_;
    ResponseSink& sink_;
    TransferControl& control_;
    Url original_;
    std::vector<Url> visited_;
    // By host name; a host keeps its first checked addresses for the whole exchange.
    std::map<std::string, std::vector<IpAddr>> pins_;
    std::optional<std::string> proxy_;
    uint64_t body_bytes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;

    // Per hop.
    ResponseHead head_;
    uint64_t head_bytes_ = 0;
    bool head_done_ = false;
    bool paused_ = false;
    Abort abort_ = Abort::None;
    std::string error_;
    // Filled only together with Abort::Redirect, and emptied by run_hops().
    std::optional<Request> next_;
    CURLcode result_ = CURLE_OK;
    CurlUrlPtr url_handle_;
    std::vector<std::unique_ptr<curl_slist, CurlFree>> slists_;
};

}  // namespace

void TransferControl::attach(void* multi) {
    std::lock_guard lock(mu_);
    multi_ = multi;
}

void TransferControl::detach() {
    std::lock_guard lock(mu_);
    multi_ = nullptr;
}

// The lock is held across the wakeup so that detach(), and with it the handle's cleanup, cannot
// slip in after the test. With no handle attached the flag alone remains for wait() to find.
void TransferControl::interrupt() {
    std::lock_guard lock(mu_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void TransferControl::cancel() {
    // The flag goes first: interrupted before it was set, wait() could find nothing and poll again
    // for up to a second.
    cancelled_ = true;
    interrupt();
}

void TransferControl::wake() {
    woken_ = true;
    interrupt();
}

std::string body_limit_text(uint64_t limit) {
    constexpr uint64_t mib = 1024 * 1024;
    // 16777216 reads as "16 MiB", 1500 as "1500 bytes".
    if (limit % mib == 0)
        return fmt::format("response body exceeds the limit of {} MiB", limit / mib);
    return fmt::format("response body exceeds the limit of {} bytes", limit);
}

// Blocks the calling thread until the exchange has ended, so the options, sink and control need to
// live only until it returns.
Result<Outcome> perform(Request request, std::vector<IpAddr> pinned, const ClientOptions& options,
                        ResponseSink& sink, TransferControl& control) {
    Exchange exchange(std::move(request), std::move(pinned), options, sink, control);
    return exchange.run();
}

}  // namespace tavro::net
