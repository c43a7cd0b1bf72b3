#pragma once
// Pseudo-terminals: opening one of a given size, and sizing it later.
#include <cstdint>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::platform {

struct PtyPair {
    UniqueFd master;  // non-blocking, close-on-exec, never the app's controlling terminal
    UniqueFd slave;   // for the child (SpawnOptions::terminal_fd); UTF-8 line editing on
};

// Opens a pseudo-terminal of `cols` x `rows` cells. Fails with the system's error text.
Result<PtyPair> open_pty(uint16_t cols, uint16_t rows);

// Gives the terminal a new size; the kernel tells the foreground job (SIGWINCH).
Status set_pty_size(int master, uint16_t cols, uint16_t rows);

}  // namespace tavro::platform
