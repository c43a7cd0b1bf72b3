/*
 * Reads a process's resident memory from /proc and tunes the allocator; without glibc the three
 * tuning functions do nothing.
 */
#include "platform/process_memory.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tavro::platform {

std::optional<uint64_t> resident_bytes(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[256];
    ssize_t n;
    do {
        // A read interrupted by a signal is retried; one byte stays spare for the terminator that
        // sscanf needs.
        n = read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return std::nullopt;
    buf[n] = '\0';
    // "size resident shared text lib data dt", in pages.
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    // The kernel counts pages, so 2500 resident pages of 4096 bytes give 10240000.
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(page > 0 ? page : 4096);
}

void map_large_blocks_apart() {
#ifdef __GLIBC__
    // Blocks of 1 MiB and up get their own mapping, which free() returns to the system at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void limit_allocator_heaps() {
#ifdef __GLIBC__
    // A limit the user set for the run stands.
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    mallopt(M_ARENA_MAX, 2);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace tavro::platform
