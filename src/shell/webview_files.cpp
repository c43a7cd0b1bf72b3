/*
 * Answers a request for a local file from inside the app's window. serve_local_file settles
 * status, headers and range; a reply with text or without an open file goes out through
 * WebviewTransport::respond. An open file takes one of two ways: if the range reaches the end of
 * the file, the descriptor itself becomes the response stream, otherwise the bytes are read into
 * memory first, since a descriptor stream reads on to the end of the file and cannot stop earlier.
 */
#include "shell/webview_files.hpp"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "shell/local_files.hpp"
#include "shell/webview_transport.hpp"

namespace tavro::shell {
namespace {

// A range that stops before the end of the file is read into memory, at most this much of it
// (a shorter answer says so in its Content-Range); one that runs to the end is streamed.
constexpr uint64_t kMaxInMemory = uint64_t{16} << 20;

// The length must be the number of bytes the stream will deliver. It is set after the reply's own
// headers, so it replaces a Content-Length among them. The caller keeps its reference to the
// stream and drops it afterwards.
void respond_stream(WebKitURISchemeRequest* request, const LocalFileReply& reply,
                    GInputStream* stream, uint64_t length) {
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : reply.headers)
        soup_message_headers_replace(h, name.c_str(), value.c_str());
    soup_message_headers_set_content_length(h, static_cast<goffset>(length));
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void serve_local_file_in_window(WebKitURISchemeRequest* request, const std::string& path,
                                const std::string& method) {
    std::optional<std::string> range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* r = soup_message_headers_get_one(headers, "Range")) range = r;
    }
    LocalFileReply reply = serve_local_file(path, method, range, local_file_allowed);
    if (!reply.text.empty() || !reply.file) {
        WebviewTransport::respond(request, static_cast<unsigned>(reply.status), reply.mime,
                                  std::move(reply.text), reply.headers);
        return;
    }
    struct stat st {};
    // Offset 100 and length 900 in a 1000-byte file reach the end. The size is read afresh, so a
    // file that has grown since takes the in-memory way.
    const bool to_end = fstat(reply.file.get(), &st) == 0 &&
                        reply.offset + reply.length == static_cast<uint64_t>(st.st_size);
    // The stream reads from the descriptor's current position, so the seek has to come before the
    // hand-over; if it fails, the range is read into memory instead.
    if (to_end && lseek(reply.file.get(), static_cast<off_t>(reply.offset), SEEK_SET) >= 0) {
        const uint64_t length = reply.length;
        // TRUE makes the stream close the descriptor, hence the release from the reply.
        GInputStream* stream = g_unix_input_stream_new(reply.file.release(), TRUE);
        respond_stream(request, reply, stream, length);
        g_object_unref(stream);
        return;
    }
    if (reply.length > kMaxInMemory) {
        reply.length = kMaxInMemory;
        for (auto& [name, value] : reply.headers) {
            if (name == "Content-Range") {
                // The last position is inclusive: 20 MiB asked from offset 0 of a 100 MiB file
                // becomes "bytes 0-16777215/104857600".
                value = fmt::format("bytes {}-{}/{}", reply.offset, reply.offset + reply.length - 1,
                                    st.st_size);
            }
        }
    }
    auto body = read_local_body(reply, 0, reply.length);
    if (!body) {
        WebviewTransport::respond(request, 500, "text/plain; charset=utf-8", body.error());
        return;
    }
    // The announced length comes from the bytes actually read, and is taken before ownership moves
    // on.
    const auto size = body->size();
    auto* holder = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    respond_stream(request, reply, stream, size);
    g_object_unref(stream);
}

}  // namespace tavro::shell
