#pragma once
// Whole-file reads for the editor and the settings window, and atomic saves that announce
// themselves on "fs:file-written".
#include <cstdint>
#include <optional>
#include <string>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/fs/args.hpp"

namespace tavro::fs {

// Text files longer than this are not read (a file of exactly this size is).
inline constexpr uint64_t kTextReadLimit = 10485760;
// How far into a file the zero-byte test for binary content looks.
inline constexpr size_t kBinaryProbeBytes = 8192;
// The event every successful save broadcasts: {path, source?}.
inline constexpr const char* kFileWrittenEvent = "fs:file-written";
// fs_write_file's answer when the file no longer holds the `expected` text (or is gone).
inline constexpr const char* kChangedOnDisk = "file changed on disk";

// {kind:"text", content, size}, {kind:"binary", size} or {kind:"toolarge", size, limit};
// `size` is the length the file system reports before the read.
Result<Json> fs_read_file(const PathArgs& a);

// Replaces the file as a whole through a temporary sibling (written, flushed, renamed over
// the target), keeping an existing file's mode and writing through a link to its target.
// With `expected`, the file is replaced only while it holds exactly that text; otherwise
// nothing is written and the answer is kChangedOnDisk. On success broadcasts {path, source}
// on `events`, `path` as the caller gave it and `source` only when given. Answers null.
Result<Json> fs_write_file(EventBus& events, const WriteFileArgs& a);

}  // namespace tavro::fs
