#include "platform/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::platform {

bool write_to_controlling_terminal(std::string_view bytes) {
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == bytes.size();
}

}  // namespace tavro::platform
