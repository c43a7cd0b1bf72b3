#include "shell/local_files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/random.hpp"
#include "base/text.hpp"

namespace tavro::shell {
namespace {

std::mutex gate_mu;
FileGate& gate_slot() {
    static FileGate* gate = new FileGate;  // read by transport threads until the process ends
    return *gate;
}

// The absolute path a request names; nothing when a segment is "." or "..".
std::optional<std::string> requested_path(std::string_view url_path) {
    url_path = url_path.substr(0, url_path.find_first_of("?#"));
    if (!url_path.starts_with(kLocalFilePrefix)) return std::nullopt;
    std::string_view rest = url_path.substr(kLocalFilePrefix.size());
    std::string path;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (segment.empty()) continue;
        // Strict: a malformed escape or a NUL, encoded or not, is no path at all (the kernel
        // would cut the path at a NUL and act on another file).
        auto decoded = text::url_decode(segment);
        // A decoded "/" would let one segment hide a "..".
        if (!decoded || *decoded == "." || *decoded == ".." ||
            decoded->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            return std::nullopt;
        }
        path += '/';
        path += *decoded;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

// Opens the canonical path for reading without following a link on any component: a component
// swapped for a link after the path was resolved makes the open fail.
int open_no_links(const std::string& canonical) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, canonical.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // Kernels before 5.6: at least the last component is no link.
    return ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

// A plain-text refusal that no page may cache or sniff.
LocalFileReply refusal(int status, std::string text) {
    LocalFileReply r;
    r.status = status;
    r.mime = "text/plain; charset=utf-8";
    r.text = std::move(text);
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// At most 19 digits, leading zeros included.
bool parse_u64(std::string_view s, uint64_t& out) {
    if (s.size() > 19) return false;
    const auto v = text::parse_unsigned<uint64_t>(s);
    if (v) out = *v;
    return v.has_value();
}

// Without the spaces and tabs HTTP allows around a header value.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

const std::string& local_file_key() {
    static const std::string key = [] {
        auto token = random_token(16);
        if (!token) std::abort();  // no randomness at all: nothing here would be safe
        return std::move(*token);
    }();
    return key;
}

std::optional<std::string> strip_local_file_key(std::string_view url_path) {
    if (!url_path.starts_with(kLocalFilePrefix)) return std::nullopt;
    std::string_view rest = url_path.substr(kLocalFilePrefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view given = rest.substr(0, slash);
    if (!same_secret(given, local_file_key())) return std::nullopt;
    return std::string(kLocalFilePrefix) + std::string(rest.substr(slash + 1));
}

void set_local_file_gate(FileGate gate) {
    std::lock_guard lock(gate_mu);
    gate_slot() = std::move(gate);
}

bool local_file_allowed(const std::filesystem::path& canonical) {
    FileGate gate;
    {
        std::lock_guard lock(gate_mu);
        gate = gate_slot();
    }
    return gate && gate(canonical);
}

std::optional<std::string> local_file_mime(std::string_view name) {
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string ext = text::ascii_lower(name.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"png", "image/png"},    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},    {"webp", "image/webp"},     {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"}, {"bmp", "image/bmp"},       {"avif", "image/avif"},
        {"mp4", "video/mp4"},    {"m4v", "video/mp4"},       {"webm", "video/webm"},
        {"ogg", "video/ogg"},    {"ogv", "video/ogg"},       {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},   {"wav", "audio/wav"},       {"flac", "audio/flac"},
        {"aac", "audio/aac"},    {"m4a", "audio/mp4"},       {"oga", "audio/ogg"},
        {"opus", "audio/ogg"},   {"pdf", "application/pdf"},
    };
    for (const auto& [e, mime] : kTypes) {
        if (ext == e) return std::string(mime);
    }
    return std::nullopt;
}

std::optional<ByteRange> parse_range(std::string_view header, uint64_t size) {
    header = trim_ows(header);
    if (header.size() < 6 || text::ascii_lower(header.substr(0, 6)) != "bytes=")
        return std::nullopt;
    std::string_view spec = trim_ows(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return std::nullopt;
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view a = trim_ows(spec.substr(0, dash)), b = trim_ows(spec.substr(dash + 1));
    ByteRange r;
    if (a.empty()) {  // the last b bytes
        uint64_t n = 0;
        if (!parse_u64(b, n)) return std::nullopt;
        if (n == 0 || size == 0) return ByteRange{0, 0, true};
        n = std::min(n, size);
        r.first = size - n;
        r.length = n;
        return r;
    }
    uint64_t first = 0;
    if (!parse_u64(a, first)) return std::nullopt;
    uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
        uint64_t l = 0;
        if (!parse_u64(b, l) || l < first) return std::nullopt;
        last = std::min(l, last);
    }
    if (first >= size) return ByteRange{0, 0, true};
    r.first = first;
    r.length = last - first + 1;
    return r;
}

LocalFileReply serve_local_file(std::string_view url_path, std::string_view method,
                                std::optional<std::string_view> range, const FileGate& gate) {
    if (method != "GET" && method != "HEAD") {
        auto r = refusal(405, "method not allowed\n");
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    auto requested = requested_path(url_path);
    if (!requested) return refusal(400, "bad path\n");

    char resolved[PATH_MAX];
    if (!::realpath(requested->c_str(), resolved)) {
        const int e = errno;
        return refusal(e == ENOENT || e == ENOTDIR ? 404 : 403,
                       e == ENOENT || e == ENOTDIR ? "not found\n" : "forbidden\n");
    }
    const std::string canonical = resolved;
    // Checked on the real path, so a link inside a root that points out of every root is refused.
    if (!gate || !gate(std::filesystem::path(canonical))) return refusal(403, "forbidden\n");
    auto mime = local_file_mime(canonical);
    if (!mime) return refusal(403, "forbidden\n");

    platform::UniqueFd fd(open_no_links(canonical));
    if (!fd)
        return refusal(errno == ENOENT ? 404 : 403,
                       errno == ENOENT ? "not found\n" : "forbidden\n");
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refusal(403, "forbidden\n");
    // Reads from here on wait for the disk, never for a writer.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const auto size = static_cast<uint64_t>(st.st_size);

    LocalFileReply reply;
    reply.mime = *mime;
    reply.headers = {
        {"Accept-Ranges", "bytes"},
        {"Cache-Control", "no-cache"},
        {"X-Content-Type-Options", "nosniff"},
    };
    // Loaded as a document (a frame, a new window), nothing but a PDF may run anything of its
    // own: an SVG's scripts would otherwise run with the app's origin.
    if (reply.mime != "application/pdf") {
        reply.headers.emplace_back("Content-Security-Policy",
                                   "default-src 'none'; img-src 'self' data:; media-src 'self'; "
                                   "style-src 'unsafe-inline'; sandbox");
    }
    reply.offset = 0;
    reply.length = size;
    if (range) {
        if (auto r = parse_range(*range, size)) {
            if (r->unsatisfiable) {
                auto refused = refusal(416, "range not satisfiable\n");
                refused.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
                return refused;
            }
            reply.status = 206;
            reply.offset = r->first;
            reply.length = r->length;
            reply.headers.emplace_back(
                "Content-Range",
                fmt::format("bytes {}-{}/{}", r->first, r->first + r->length - 1, size));
        }
    }
    if (method == "GET") reply.file = std::move(fd);
    return reply;
}

Result<std::string> read_local_body(const LocalFileReply& reply, uint64_t offset, uint64_t max) {
    std::string out;
    if (!reply.file || offset >= reply.length) return out;
    const uint64_t want = std::min(max, reply.length - offset);
    out.resize(want);
    uint64_t got = 0;
    while (got < want) {
        ssize_t n = pread(reply.file.get(), out.data() + got, want - got,
                          static_cast<off_t>(reply.offset + offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fmt::format("cannot read the file: {}", std::strerror(errno)));
        if (n == 0) break;  // the file shrank
        got += static_cast<uint64_t>(n);
    }
    out.resize(got);
    return out;
}

}  // namespace tavro::shell
