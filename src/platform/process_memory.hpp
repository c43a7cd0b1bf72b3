#pragma once
// Memory use of a running process.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tavro::platform {

// The process's resident set in bytes; nothing when it cannot be read (gone, not ours).
std::optional<uint64_t> resident_bytes(pid_t pid);

// Hands the free memory the allocator keeps back to the system (after a large answer, whose
// many small pieces would otherwise stay resident).
void release_free_memory();

// Blocks of 1 MiB and more get pages of their own, which go back to the system as soon as they
// are freed. (glibc would otherwise raise that bound after the first such block is freed and keep
// the later ones, an answer's text among them, in a heap that is rarely given back.)
void map_large_blocks_apart();

// Caps the allocator at two heaps for all threads. Called before any thread starts. (glibc would
// otherwise give each busy thread a heap of its own, up to eight per CPU, each keeping its free
// pages: a thousand terminals opened and closed left 1 MiB more resident for good.)
void limit_allocator_heaps();

}  // namespace tavro::platform
