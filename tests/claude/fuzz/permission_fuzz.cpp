// Fuzz target of the permission socket's reader: what the turn's MCP server (or anything that
// reaches the socket) writes as a question. "$TOKEN" in the input stands for the gate's token, so
// questions get past the token check. Whatever comes: no crash, no answer without the token, a
// question the page took is answered only as the page said, and anything else is denied.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "modules/claude/permissions.hpp"

namespace {

using tavro::Json;
namespace fs = std::filesystem;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Page {
    std::mutex mu;
    bool takes = false;
    std::optional<Json> event;
};

Page& page() {
    static Page p;
    return p;
}

tavro::claude::PermissionGate& gate() {
    static std::unique_ptr<tavro::claude::PermissionGate> g = [] {
        char tmpl[] = "/tmp/tavro-fuzz-permit-XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        if (!dir) std::abort();
        auto made = tavro::claude::PermissionGate::listen(fs::path(dir) / "permit.sock");
        if (!made) std::abort();
        made->start([](const Json& event) {
            std::lock_guard lock(page().mu);
            page().event = event;
            return page().takes;
        });
        return made;
    }();
    return *g;
}

// Everything the gate wrote back before it closed the connection.
std::string read_reply(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) std::abort();  // the gate must answer or close
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto& g = gate();
    const bool takes = data[0] & 1;
    const bool allow = data[0] & 2;
    std::string question(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = question.find("$TOKEN"); at != std::string::npos;
         at = question.find("$TOKEN", at + g.token().size())) {
        question.replace(at, 6, g.token());
    }
    // The page has heard of every call: no question waits for its tool-use event.
    const auto line = question.substr(0, question.find('\n'));
    const Json parsed = Json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.contains("toolUseId") && parsed["toolUseId"].is_string())
        g.tool_use_seen(parsed["toolUseId"].get<std::string>());
    {
        std::lock_guard lock(page().mu);
        page().takes = takes;
        page().event.reset();
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, g.socket().c_str(), g.socket().native().size());
    check(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    for (size_t sent = 0; sent < question.size();) {
        const ssize_t n = ::send(fd, question.data() + sent, question.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);

    // A question the page took waits for its answer.
    std::optional<Json> event;
    if (takes) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pollfd p{fd, POLLIN, 0};
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(page().mu);
                event = page().event;
            }
            if (event || ::poll(&p, 1, 1) > 0) break;
        }
        if (event) check(g.answer((*event)["requestId"].get<std::string>(), allow));
    }
    const std::string reply = read_reply(fd);
    ::close(fd);
    {
        std::lock_guard lock(page().mu);
        if (!event) event = page().event;
    }

    const bool has_token = line.find(g.token()) != std::string::npos;
    if (!has_token) check(reply.empty() && !event);
    if (reply.empty()) return 0;
    check(reply.back() == '\n' && reply.find('\n') == reply.size() - 1);
    const Json answer = Json::parse(reply, nullptr, false);
    check(answer.is_object() && answer["allow"].is_boolean());
    // Yes only when the page took the question and said yes.
    check(answer["allow"] == (takes && allow && event.has_value()));
    if (event) {
        check((*event)["kind"] == "permission");
        check((*event)["toolName"].is_string());
    }
    return 0;
}
