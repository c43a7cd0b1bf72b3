/*
 * Serves tool questions over a Unix socket, keeping each connection open until its answer is
 * known. The serving thread accepts a connection, checks it, parks it in waiting_ under a new id
 * and sends the event; answer() or close() later takes it out and writes the reply. Whoever
 * removes a connection under mu_ owns it and replies, so no question is answered twice. A gate
 * comes from listen(), takes questions after start(), and is shut down by stop(), which the
 * destructor also calls.
 */
#include "modules/claude/permissions.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/random.hpp"

namespace tavro::claude {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A question holds the tool's whole input (a file to write may be large), and the server
// writes it at once.
constexpr size_t kQuestionLimit = 32u << 20;
// This covers the whole question, not one read. Connections are handled one at a time, so it also
// bounds how long a silent one delays the next.
constexpr auto kQuestionTime = 5s;
// How long a question waits for the page to have heard of its tool call.
constexpr auto kToolUseWait = 5s;

// MSG_NOSIGNAL matters: without it, writing to a closed peer raises SIGPIPE, which by default ends
// the process.
void write_answer(int fd, const std::string& line) {
    // A few bytes into an empty socket: this never blocks, and a server that is gone is no
    // error.
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One line from the server, within the time and size limits; nothing otherwise.
std::optional<std::string> read_question(int fd, const StopSignal& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kQuestionTime;
    std::string buf;
    char block[8192];
    for (;;) {
        // The time left is worked out anew on each pass, so neither interruptions nor data
        // arriving in small pieces extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::nullopt;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        const int r = poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // Zero means the time ran out. A stop wins even when data is ready as well.
        if (r <= 0 || (fds[1].revents & POLLIN)) return std::nullopt;
        const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A connection that closes before its line end gives nothing; a partial line is not passed
        // on.
        if (n <= 0) return std::nullopt;
        const size_t old = buf.size();
        buf.append(block, static_cast<size_t>(n));
        // Earlier bytes are known to hold no line end, so the search starts at the new ones. With
        // 8192 bytes held and 100 more read, it begins at 8192.
        const size_t nl = buf.find('\n', old);
        if (nl != std::string::npos) return buf.substr(0, nl);
        if (buf.size() > kQuestionLimit) return std::nullopt;
    }
}

}  // namespace

std::string permission_answer(bool allow, std::string_view message) {
    Json answer = {{"allow", allow}};
    // The message travels only with a refusal; an allowed answer ignores it.
    if (!allow) answer["message"] = message;
    return answer.dump() + "\n";
}

std::unique_ptr<PermissionGate> PermissionGate::listen(const fs::path& path) {
    auto token = random_token(32);
    if (!token) return nullptr;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& name = path.native();
    // A name as long as the array is refused too, leaving room for the closing zero that the
    // zero-initialised address provides. With the 108 bytes Linux has, 107 is the longest name.
    if (name.empty() || name.size() >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, name.data(), name.size());
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return nullptr;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Nothing is unlinked here: when bind fails, whatever exists at the path was not made by
        // this call.
        return nullptr;
    }
    // The folder is private already; the socket is too.
    if (::chmod(name.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
        ::unlink(name.c_str());
        return nullptr;
    }
    return std::unique_ptr<PermissionGate>(
        new PermissionGate(path, std::move(fd), std::move(*token)));
}

PermissionGate::~PermissionGate() {
    stop();
    std::error_code ec;
    fs::remove(path_, ec);
}

void PermissionGate::stop() {
    // The order keeps the join short. Closing wakes a thread held in wait_for_tool_use, and firing
    // the signal wakes one in poll. A repeated stop does no harm, since the thread is joined only
    // once.
    close();
    stop_.fire();
    if (thread_.joinable()) thread_.join();
}

void PermissionGate::start(ChatEventSink send) {
    thread_ = std::thread([this, send = std::move(send)] { serve(send); });
}

void PermissionGate::serve(const ChatEventSink& send) {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The signal is never cleared here, so a stop that cut read_question short is still
        // visible on the next pass.
        if (fds[1].revents & POLLIN) return;
        if (!(fds[0].revents & POLLIN)) continue;
        platform::UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (conn) take(std::move(conn), send);
    }
}

void PermissionGate::take(platform::UniqueFd conn, const ChatEventSink& send) {
    const auto line = read_question(conn.get(), stop_);
    if (!line) return;  // the server denies what it gets no answer for
    const Json q = Json::parse(*line, nullptr, false);
    // A question without the right token is dropped before its other fields are looked at: no
    // reply line, no event, just a closed connection.
    if (!q.is_object() || !q.contains("token") || !q["token"].is_string() ||
        !same_secret(q["token"].get_ref<const std::string&>(), token_)) {
        return;
    }
    if (!q.contains("toolName") || !q["toolName"].is_string()) {
        write_answer(conn.get(), permission_answer(false, kNobodyAnswered));
        return;
    }
    const bool has_id = q.contains("toolUseId") && q["toolUseId"].is_string() &&
                        !q["toolUseId"].get_ref<const std::string&>().empty();
    const Json tool_use_id = has_id ? q["toolUseId"] : Json(nullptr);
    // This comes before the lock below because the wait takes mu_ itself. An empty or absent id
    // has nothing to wait for.
    if (has_id) wait_for_tool_use(tool_use_id.get<std::string>());

    std::string id;
    {
        std::lock_guard lock(mu_);
        // Testing closed_ and parking the connection happen under one lock, so close() either
        // finds the question in waiting_ or the question finds the gate closed. None is left
        // hanging between the two.
        if (closed_) {
            write_answer(conn.get(), permission_answer(false, closed_message_));
            return;
        }
        id = std::to_string(next_id_++);
        waiting_[id] = std::move(conn);
    }
    const Json event = {{"kind", "permission"},
                        {"requestId", id},
                        {"toolName", q["toolName"]},
                        {"input", q.contains("input") ? q["input"] : Json(nullptr)},
                        {"toolUseId", tool_use_id}};
    // The connection is parked before the event goes out, because the page may answer before send
    // returns. The lock is released by then, so such an answer can take it.
    if (send(event)) return;
    // Nobody will answer it.
    platform::UniqueFd unheard;
    {
        std::lock_guard lock(mu_);
        auto it = waiting_.find(id);
        // An answer or a close got here first and has already replied.
        if (it == waiting_.end()) return;
        unheard = std::move(it->second);
        waiting_.erase(it);
    }
    write_answer(unheard.get(), permission_answer(false, kNobodyAnswered));
}

void PermissionGate::tool_use_seen(const std::string& tool_use_id) {
    std::lock_guard lock(mu_);
    // Ids stay for the gate's lifetime, so an event that came before its question lets the wait
    // end at once.
    seen_.insert(tool_use_id);
    seen_cv_.notify_all();
}

void PermissionGate::wait_for_tool_use(const std::string& tool_use_id) {
    std::unique_lock lock(mu_);
    // The result is ignored on purpose: after the time limit the question is still put to the
    // page, and take() checks closed_ itself.
    seen_cv_.wait_for(lock, kToolUseWait, [&] { return closed_ || seen_.contains(tool_use_id); });
}

bool PermissionGate::answer(const std::string& request_id, bool allow) {
    platform::UniqueFd conn;
    {
        std::lock_guard lock(mu_);
        auto it = waiting_.find(request_id);
        if (it == waiting_.end()) return false;
        conn = std::move(it->second);
        waiting_.erase(it);
    }
    write_answer(conn.get(), permission_answer(allow));
    return true;
}

void PermissionGate::close(std::string_view message) {
    std::map<std::string, platform::UniqueFd> waiting;
    std::string said;
    {
        std::lock_guard lock(mu_);
        // The first close sets the message; later ones, including the one in stop(), repeat it.
        if (!closed_) {
            closed_ = true;
            closed_message_ = message;
        }
        said = closed_message_;
        // Taking the whole map under the lock leaves answer() nothing to find, and the replies can
        // be written without holding it.
        waiting.swap(waiting_);
        seen_cv_.notify_all();
    }
    for (auto& [id, conn] : waiting) write_answer(conn.get(), permission_answer(false, said));
}

}  // namespace tavro::claude
