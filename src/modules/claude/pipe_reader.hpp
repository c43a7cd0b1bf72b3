#pragma once
// Reading a child's pipe on a thread of its own, in lines, with a way to stop waiting.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace tavro::claude {

// A signal another thread can wait on with poll (an eventfd); it stays up until cleared.
class StopSignal {
  public:
    StopSignal();
    void fire();
    // Takes the signal back (a waiter that handled it).
    void clear();
    int fd() const { return fd_.get(); }

  private:
    platform::UniqueFd fd_;
};

// Collects bytes and hands out complete lines: "\n" ends a line and is removed together with
// one "\r" before it. Lines have no length limit.
class LineBuffer {
  public:
    void append(std::string_view bytes) { buf_.append(bytes); }
    std::optional<std::string> next_line();
    // What is left after the last "\n" (the final line of a stream without a line end).
    std::optional<std::string> rest();

  private:
    std::string buf_;
    size_t start_ = 0;
};

// Reads `fd` in blocks of 8 KiB until the end of the stream, a read error, `stop` firing, or
// `on_block` answering false. True when the stream ended.
bool read_blocks(int fd, const StopSignal* stop,
                 const std::function<bool(std::string_view)>& on_block);

// The same, in lines; a line that is not valid UTF-8 ends the reading.
void read_lines(int fd, const StopSignal* stop,
                const std::function<bool(std::string_view)>& on_line);

}  // namespace tavro::claude
