#pragma once
// What the content search reads of a file, and the text it searches it as.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tavro::search {

// Files larger than this are not searched.
inline constexpr uint64_t kGrepFileSizeLimit = 5u << 20;

// The text a file is searched as: UTF-16 (either order) and UTF-8 files with a byte-order
// mark are decoded to UTF-8 and lose the mark; any other file is searched as its bytes, lines
// that are not UTF-8 included. A NUL marks the rest of a file as binary: the text ends before
// the first one (what lies before it is searched as usual).
// `scratch` holds decoded text when needed; the view points into `bytes` or `scratch`.
std::string_view searchable_text(std::string_view bytes, std::string& scratch);

namespace internal {

// A read buffer that keeps its room between files and is never cleared: only what a read
// wrote is looked at.
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    size_t room = 0;
    size_t size = 0;

    void reserve(size_t n) {
        if (n <= room) return;
        auto bigger = std::make_unique_for_overwrite<char[]>(n);
        if (size) std::memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        room = n;
    }
    void release_if_large(size_t keep) {
        if (room <= keep) return;
        data.reset();
        room = size = 0;
    }
    std::string_view view() const { return {data.get(), size}; }
};

// Reads a regular file of at most kGrepFileSizeLimit bytes into `buf`. False for other kinds
// and larger files (`counted` false) and for files that cannot be opened (`counted` true: its
// size could not be told, so it counts, but it yields nothing).
bool read_searchable(const std::string& path, ReadBuffer& buf, bool& counted);

}  // namespace internal

}  // namespace tavro::search
