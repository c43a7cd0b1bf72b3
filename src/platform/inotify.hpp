#pragma once
// What a watcher thread on inotify polls: the inotify instance, and an eventfd that wakes the
// thread for work of its own (a new folder, the end).
#include <memory>
#include <utility>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::platform {

struct InotifyFds {
    UniqueFd inotify;
    UniqueFd wake;

    // Both non-blocking and closed on exec. Error: the system's error text.
    static Result<InotifyFds> open();
    // Makes the thread's poll see `wake` readable.
    void wake_up() const;
};

// A `Watcher` (seen as its `Interface`) made on fresh descriptors, `rest` after them, with its
// thread started by its `Status start()`.
template <class Interface, class Watcher, class... Rest>
Result<std::unique_ptr<Interface>> start_inotify_watcher(Rest&&... rest) {
    auto watcher = std::make_unique<Watcher>(TRY(InotifyFds::open()), std::forward<Rest>(rest)...);
    TRY(watcher->start());
    return std::unique_ptr<Interface>(std::move(watcher));
}

}  // namespace tavro::platform
