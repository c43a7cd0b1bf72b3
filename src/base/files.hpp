#pragma once
// File primitives every writer shares: writing a whole buffer, and replacing a file so that a
// reader (or a crash) sees the old file or the new one, never half of either.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// write_all's answer when a write took no byte at all.
inline constexpr int kWroteNothing = -1;

// Writes every byte to a blocking descriptor, again after an interruption. 0 when all is
// written, else the errno of the failed write (or kWroteNothing).
int write_all(int fd, std::string_view bytes);

// The folder a sibling of `path` goes into: what precedes the last component, "." when there is
// no folder part, nothing for "" and for a path made only of slashes.
std::optional<std::filesystem::path> parent_folder(const std::string& path);

// read_file's error for a file that is neither regular nor a folder (FIFO, socket, device).
inline constexpr int kNotRegularFile = -1;

struct ReadFileOptions {
    // A link as the last component is refused (ELOOP) instead of read through.
    bool no_follow = false;
};

// What read_file read.
struct FileRead {
    int error = 0;            // errno; EISDIR for a folder, kNotRegularFile for other kinds
    std::string bytes;        // at most the limit
    bool over_limit = false;  // the file held more than the limit
    uint64_t size = 0;        // the size the file reported when opened (0 for /proc files)
    explicit operator bool() const { return error == 0; }
};

// Reads a regular file whole, at most `limit` bytes, however its size changes meanwhile. Opened
// non-blocking and checked before the first read, so a FIFO or a device cannot hold the caller.
// A file that reports size 0, as /proc files do, is read to its end all the same.
FileRead read_file(const std::filesystem::path& path, size_t limit, ReadFileOptions options = {});

// A regular file (links followed) that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

// The contents of a regular file; nothing when it is missing, unreadable or not a file.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

struct AtomicWriteOptions {
    // The temporary sibling is "<folder>/<temp_prefix><6 random letters and digits>".
    std::string temp_prefix = ".tmp";
    // The mode a new file gets; nothing: 0666 less the umask.
    std::optional<mode_t> new_file_mode = 0600;
    // A mode the file gets whatever it had before (else an existing file keeps its mode).
    std::optional<mode_t> mode;
    // An existing file keeps its owner and group, as far as the caller may set them.
    bool keep_owner = false;
    // Written as an unnamed file (O_TMPFILE) that gets its temporary name only once whole, where
    // the file system allows; off: under its temporary name from the start.
    bool unnamed_first = true;
    // Replace only a file that holds exactly these bytes (what the caller last read or wrote);
    // a missing file or any other content fails with Step::Changed and leaves the file alone.
    // The file is looked at again right before it is replaced, and where the file system can
    // swap two names at once, what the swap took out is checked too and put back when it
    // changed meanwhile: another program's write is never replaced unseen.
    std::optional<std::string_view> expect;
};

// Where an atomic write stopped, and the system's error there.
struct AtomicWriteError {
    // NotRegular: the entry is a FIFO, a socket or a device, which a write never replaces.
    enum class Step {
        CreateTemp,
        NoTempName,
        Mode,
        Write,
        Flush,
        Close,
        Rename,
        Changed,
        NotRegular
    };
    Step step;
    int error = 0;  // errno (Changed: 0, or the error that kept the file from being read)
    // The temporary file (CreateTemp: the name tried last); for write_file_atomic_at, its name in
    // the folder.
    std::filesystem::path temp;
};

// Replaces `path` by a file holding `content`: written to a temporary sibling, flushed to disk,
// renamed over `path`, then the folder flushed so the rename lasts too. A failure leaves `path`
// as it was and no temporary file behind; so does a kill of the process while it writes, but
// for the moment between naming the whole temporary file and the rename. `path` is replaced as
// named: a caller that saves through a link resolves it first.
std::optional<AtomicWriteError> write_file_atomic(const std::filesystem::path& path,
                                                  std::string_view content,
                                                  const AtomicWriteOptions& options = {});

// The same for the entry `name` of the open folder `dir_fd`, for a caller that resolved (and
// checked) the folder once: nothing on the way can be swapped in between. `name` is one
// component; an entry that is a link is replaced, never written through. An entry that is a
// FIFO, a socket or a device is never replaced (Step::NotRegular): it is looked at before the
// write and again right before the rename.
std::optional<AtomicWriteError> write_file_atomic_at(int dir_fd, const std::string& name,
                                                     std::string_view content,
                                                     const AtomicWriteOptions& options = {});

namespace detail {

// The last step of a write with `expect`: swaps the whole temporary file `temp` with `name` in
// one step, then checks what came out. Still the expected bytes: it is removed and nothing is
// answered. Changed meanwhile: it goes back in place (unless `name` was replaced once more) and
// the answer is Step::Changed. Where the file system cannot swap, a plain rename. The caller
// has looked at `name` just before.
std::optional<AtomicWriteError> swap_in_if_unchanged(int dir_fd, const std::string& temp,
                                                     const std::string& name,
                                                     std::string_view expect);

}  // namespace detail

}  // namespace tavro
