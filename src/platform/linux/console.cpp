/*
 * Opens the terminal anew for each call, keeping no descriptor between calls, and succeeds only
 * when write_all returns 0.
 */
#include "platform/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

namespace tavro::platform {

bool write_to_controlling_terminal(std::string_view bytes) {
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = write_all(fd, bytes) == 0;
    close(fd);
    return whole;
}

}  // namespace tavro::platform
