#include "modules/search/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.hpp"

namespace tavro::search {

namespace {

void append_utf16(std::string& out, std::string_view bytes, bool big_endian) {
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return big_endian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
    };
    out.reserve(out.size() + bytes.size());
    for (size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            text::append_utf8(out, 0xFFFD);
            continue;
        }
        text::append_utf8(out, u);
    }
}

}  // namespace

std::string_view searchable_text(std::string_view bytes, std::string& scratch) {
    std::string_view text = bytes;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        scratch.clear();
        append_utf16(scratch, bytes.substr(2), false);
        text = scratch;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        scratch.clear();
        append_utf16(scratch, bytes.substr(2), true);
        text = scratch;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = bytes.substr(3);
    }
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    return text;
}

namespace internal {

// Files up to this size are read without asking for their size first.
constexpr size_t kFirstRead = 128u << 10;

bool read_searchable(const std::string& path, ReadBuffer& buf, bool& counted) {
    counted = false;
    buf.size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        counted = true;
        return false;
    }
    // Most files fit the first read, and a regular file reads short only at its end, so
    // their size is never asked for. One that fills it is looked at before more is read.
    buf.reserve(kFirstRead);
    size_t want = kFirstRead;
    bool sized = false;
    for (;;) {
        const ssize_t r = ::read(fd, buf.data.get() + buf.size, want - buf.size);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            buf.size = 0;
            break;
        }
        buf.size += static_cast<size_t>(r);
        if (static_cast<size_t>(r) == 0 || buf.size < want) break;
        if (sized) break;  // the size it had, and one byte more: it grew; the limit cuts it
        struct stat st {};
        sized = true;
        if (::fstat(fd, &st) == 0) {
            if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kGrepFileSizeLimit) {
                ::close(fd);
                buf.size = 0;
                return false;
            }
            // One byte more than the size, so that a file that grew is noticed.
            want = std::max(buf.size, static_cast<size_t>(st.st_size)) + 1;
        } else {
            want = kGrepFileSizeLimit + 1;
        }
        want = std::min(want, static_cast<size_t>(kGrepFileSizeLimit) + 1);
        if (buf.size >= want) break;
        buf.reserve(want);
    }
    ::close(fd);
    counted = true;
    buf.size = std::min(buf.size, static_cast<size_t>(kGrepFileSizeLimit));
    return true;
}

}  // namespace internal

}  // namespace tavro::search
