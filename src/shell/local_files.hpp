#pragma once
// Local files for the pages: images, video, audio and PDF previews and the images of rendered
// Markdown load from "<page origin>/local-file/<absolute path, each segment percent-encoded>",
// on both transports, for the app's own pages only.
//
// What is served: a regular file whose real path (links resolved) lies inside a root the gate
// accepts (start-up hands it the workspace registry), and whose name has a media type of the
// preview table below. No folder listings, no other kinds of file. The file is opened by its real
// path with no link followed on the way, so a link swapped in after the check cannot lead out.
// Single byte ranges are honoured (media seeking); responses are never sniffed, and anything
// that could run as a document gets a sandboxing policy.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::shell {

inline constexpr std::string_view kLocalFilePrefix = "/local-file/";

// Whether a canonical path may be served.
using FileGate = std::function<bool(const std::filesystem::path& canonical)>;

// The in-window transport cannot tell who asked for an image or a sound (WebKit sends neither
// Origin nor Referer with them), so its route carries a key of this run between the prefix and
// the path: "/local-file/<key>/<path>". Only the app's own pages learn it (the window shell puts
// it in `window.__TAVRO_WINDOW__.fileKey`); a frame of another origin cannot guess it. The
// loopback route needs no key: its token check covers every request.
const std::string& local_file_key();
// The path of an in-window request without its key ("/local-file/<path>"); nothing when the key
// is missing or wrong.
std::optional<std::string> strip_local_file_key(std::string_view url_path);

// The gate both transports use; refuses everything until start-up sets it.
void set_local_file_gate(FileGate gate);
bool local_file_allowed(const std::filesystem::path& canonical);

// The media type a file name is served with; nothing for a file that is not a preview type.
std::optional<std::string> local_file_mime(std::string_view name);

// One byte range of a file of `size` bytes, from a Range header. Nothing: serve the whole file
// (no header, another unit, several ranges or a malformed header). Unsatisfiable: answer 416.
struct ByteRange {
    uint64_t first = 0;
    uint64_t length = 0;
    bool unsatisfiable = false;
};
std::optional<ByteRange> parse_range(std::string_view header, uint64_t size);

struct LocalFileReply {
    int status = 200;
    std::string mime;
    std::vector<std::pair<std::string, std::string>> headers;
    // The file when the body comes from it: `length` bytes from `offset`. A HEAD request gets
    // the same status and headers and no file.
    platform::UniqueFd file;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string text;  // the body of a refusal
};

// Answers a request for `url_path` (as it appears in the URL: percent-encoded, beginning with
// kLocalFilePrefix; a query is ignored).
LocalFileReply serve_local_file(std::string_view url_path, std::string_view method,
                                std::optional<std::string_view> range, const FileGate& gate);

// Reads up to `max` bytes of the reply's body (from its offset on). Error: the system's text.
Result<std::string> read_local_body(const LocalFileReply& reply, uint64_t offset, uint64_t max);

}  // namespace tavro::shell
