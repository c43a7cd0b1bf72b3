/*
 * Opens an inotify descriptor together with an eventfd that makes a wait on both return without a
 * file event.
 */
#include "platform/inotify.hpp"

#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cstdint>
#include <string_view>

#include "base/errors.hpp"
#include "base/files.hpp"

namespace tavro::platform {

Result<InotifyFds> InotifyFds::open() {
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify) return fail(last_os_error_text());
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake) return fail(last_os_error_text());
    return InotifyFds{std::move(inotify), std::move(wake)};
}

void InotifyFds::wake_up() const {
    const uint64_t one = 1;
    // An eventfd takes 8-byte writes and adds them up, so several wake-ups before a read merge
    // into one.
    write_all(wake.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
}

}  // namespace tavro::platform
