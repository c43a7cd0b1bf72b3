/*
 * Waits on a descriptor with poll, reads it in blocks and cuts the bytes into lines. read_lines
 * passes each block from read_blocks through a LineBuffer and delivers every complete line before
 * the next read. A StopSignal joins the poll as a second descriptor, which lets another thread
 * break the wait.
 */
#include "modules/claude/pipe_reader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/text.hpp"

namespace tavro::claude {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::fire() {
    const uint64_t one = 1;
    if (fd_) (void)!write(fd_.get(), &one, sizeof one);
}

void StopSignal::clear() {
    uint64_t n = 0;
    // One read resets the counter to zero however often the signal was fired. The descriptor is
    // non-blocking, so clearing a signal that isn't up returns at once.
    if (fd_) (void)!read(fd_.get(), &n, sizeof n);
}

std::optional<std::string> LineBuffer::next_line() {
    // With "a\r\nb" the first call returns "a" and moves start_ to 3; the second finds no line
    // end, drops those 3 bytes and keeps "b" for later.
    const size_t nl = buf_.find('\n', start_);
    if (nl == std::string::npos) {
        // Keep the buffer small: drop what has been handed out.
        if (start_ > 0) {
            buf_.erase(0, start_);
            start_ = 0;
        }
        return std::nullopt;
    }
    size_t end = nl;
    if (end > start_ && buf_[end - 1] == '\r') --end;
    std::string line = buf_.substr(start_, end - start_);
    start_ = nl + 1;
    return line;
}

std::optional<std::string> LineBuffer::rest() {
    if (start_ >= buf_.size()) return std::nullopt;
    std::string line = buf_.substr(start_);
    buf_.clear();
    start_ = 0;
    return line;
}

bool read_blocks(int fd, const StopSignal* stop,
                 const std::function<bool(std::string_view)>& on_block) {
    char buf[8192];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        const int r = poll(fds, stop ? 2 : 1, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (stop && (fds[1].revents & POLLIN)) return false;
        // A hang-up is also answered with a read, since the pipe may still hold data; the end
        // shows as a read of zero bytes.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return n == 0;
        if (!on_block(std::string_view(buf, static_cast<size_t>(n)))) return false;
    }
}

void read_lines(int fd, const StopSignal* stop,
                const std::function<bool(std::string_view)>& on_line) {
    LineBuffer lines;
    bool going = true;
    const auto deliver = [&](const std::string& line) {
        // Clearing the flag stops both the loop over buffered lines and, through the block
        // callback's answer, the reading itself.
        if (!text::is_valid_utf8(line) || !on_line(line)) going = false;
    };
    const bool ended = read_blocks(fd, stop, [&](std::string_view block) {
        lines.append(block);
        while (going) {
            auto line = lines.next_line();
            if (!line) break;
            deliver(*line);
        }
        return going;
    });
    // An unfinished last line counts only at a true end of stream; after a stop or a read error it
    // may be cut off and is dropped.
    if (ended && going) {
        if (auto last = lines.rest()) deliver(*last);
    }
}

}  // namespace tavro::claude
