// Fuzz target of the reader of the claude program's stream-json output. The bytes (after two
// that choose how a writer cuts them into writes) go once through the whole-output reader and
// once through a real pipe, as the program writes them; both must give the same events, each
// event must be one the page knows, in the shape it knows, and writable as strict JSON.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "modules/claude/chat_stream.hpp"
#include "modules/claude/pipe_reader.hpp"

namespace {

using tavro::Json;

void check(bool ok) {
    if (!ok) std::abort();
}

bool string_or_null(const Json& e, const char* key) {
    return e.contains(key) && (e[key].is_string() || e[key].is_null());
}

void check_event(const Json& e) {
    check(e.is_object() && e.contains("kind") && e["kind"].is_string());
    // Strict: a text that is not UTF-8 would throw here, and the page's channel would drop it.
    (void)e.dump();
    const std::string& kind = e["kind"].get_ref<const std::string&>();
    if (kind == "started") {
        check(e["session_id"].is_string() && string_or_null(e, "model"));
    } else if (kind == "delta") {
        check(e["text"].is_string());
    } else if (kind == "toolUse") {
        check(e["id"].is_string() && e["name"].is_string() && e.contains("input"));
    } else if (kind == "toolResult") {
        check(e["tool_use_id"].is_string() && e["output"].is_string() &&
              e["is_error"].is_boolean());
    } else if (kind == "done") {
        check(string_or_null(e, "session_id"));
        check(e["usage"].is_null() || e["usage"].is_object());
    } else if (kind == "error") {
        check(e["message"].is_string() && !e["message"].get_ref<const std::string&>().empty());
    } else if (kind == "retry") {
        check(e["attempt"].is_number_unsigned());
    } else {
        check(false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        signal(SIGPIPE, SIG_IGN);  // the reader may stop early and close its end
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    uint32_t seed = data[0] | (data[1] << 8);
    const std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<Json> whole = tavro::claude::parse_chat_output(in, "(no answer)");
    for (const Json& e : whole) check_event(e);

    int fds[2];
    check(pipe(fds) == 0);
    std::thread writer([&, w = fds[1]] {
        size_t at = 0;
        while (at < in.size()) {
            seed = seed * 1103515245u + 12345u;
            const size_t want = 1 + (seed >> 16) % ((seed >> 8) % 3 == 0 ? 20000 : 17);
            const ssize_t n = write(w, in.data() + at, std::min(want, in.size() - at));
            if (n <= 0) break;  // the reader has gone
            at += static_cast<size_t>(n);
        }
        close(w);
    });
    std::vector<Json> piped;
    const auto report = tavro::claude::parse_chat_stream(
        fds[0], nullptr,
        [&](const Json& e) {
            piped.push_back(e);
            return true;
        },
        "(no answer)");
    close(fds[0]);
    writer.join();

    check(piped == whole);
    bool finished = false;
    for (const Json& e : piped) {
        const std::string& kind = e["kind"].get_ref<const std::string&>();
        finished = finished || kind == "done" || kind == "error";
    }
    check(report.finished == finished);
    if (report.failure) check(finished);
    return 0;
}
