#include "shell/loopback_files.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "base/logging.hpp"
#include "shell/local_files.hpp"

namespace tavro::shell {
namespace {

constexpr uint64_t kPiece = 256 * 1024;

struct FileBody {
    LocalFileReply reply;
    CutConnection cut;
    uint64_t sent = 0;
};

// Queues the next piece; false when there was nothing left (or the file could not be read, in
// which case the connection is cut: the length promised can no longer be kept).
bool append_piece(SoupServerMessage* msg, FileBody& body) {
    if (body.sent >= body.reply.length) return false;
    auto piece = read_local_body(body.reply, body.sent, kPiece);
    if (!piece || piece->empty()) {
        log::get("tavro_lib::shell::loopback")
            ->warn("a local file ended early: {}", piece ? "it shrank" : piece.error());
        // The client would otherwise wait for the rest forever.
        body.cut(msg);
        return false;
    }
    body.sent += piece->size();
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                             piece->data(), piece->size());
    return true;
}

}  // namespace

void serve_local_file_over_loopback(SoupServerMessage* msg, std::string_view path,
                                    CutConnection cut) {
    auto* in = soup_server_message_get_request_headers(msg);
    const char* range_header = soup_message_headers_get_one(in, "Range");
    std::optional<std::string_view> range;
    if (range_header) range = range_header;
    LocalFileReply reply =
        serve_local_file(path, soup_server_message_get_method(msg), range, local_file_allowed);

    auto* out = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : reply.headers) {
        soup_message_headers_replace(out, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
    if (!reply.text.empty()) {
        soup_server_message_set_response(msg, reply.mime.c_str(), SOUP_MEMORY_COPY,
                                         reply.text.data(), reply.text.size());
        return;
    }
    soup_message_headers_set_content_type(out, reply.mime.c_str(), nullptr);
    soup_message_headers_set_content_length(out, static_cast<goffset>(reply.length));
    if (!reply.file || reply.length == 0) return;  // HEAD, or an empty file

    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_set_accumulate(body, FALSE);
    auto* state = new FileBody{std::move(reply), std::move(cut), 0};
    // Freed with the message, however it ends.
    g_object_set_data_full(G_OBJECT(msg), "tavro-local-file", state,
                           [](gpointer p) { delete static_cast<FileBody*>(p); });
    g_signal_connect(
        msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer) {
            auto* s = static_cast<FileBody*>(g_object_get_data(G_OBJECT(m), "tavro-local-file"));
            if (s) append_piece(m, *s);
        }),
        nullptr);
    append_piece(msg, *state);
}

}  // namespace tavro::shell
