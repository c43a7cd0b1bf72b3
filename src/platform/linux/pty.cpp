#include "platform/pty.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "base/errors.hpp"

namespace tavro::platform {

Result<PtyPair> open_pty(uint16_t cols, uint16_t rows) {
    // O_NOCTTY: the terminal must never become the app's own controlling terminal.
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return fail(last_os_error_text());
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        return fail(last_os_error_text());
    }
    // The peer ioctl opens the slave of this very master, with no path look-up in between.
    UniqueFd slave(ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        char name[128];
        if (ptsname_r(master.get(), name, sizeof name) != 0) return fail(last_os_error_text());
        slave.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave) return fail(last_os_error_text());
    }
    termios tio{};
    if (tcgetattr(slave.get(), &tio) == 0) {
        tio.c_iflag |= IUTF8;  // line editing erases whole UTF-8 characters
        tcsetattr(slave.get(), TCSANOW, &tio);
    }
    if (auto sized = set_pty_size(master.get(), cols, rows); !sized) return sized.take_error();
    const int flags = fcntl(master.get(), F_GETFL);
    if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(last_os_error_text());
    }
    return PtyPair{std::move(master), std::move(slave)};
}

Status set_pty_size(int master, uint16_t cols, uint16_t rows) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (ioctl(master, TIOCSWINSZ, &ws) != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace tavro::platform
