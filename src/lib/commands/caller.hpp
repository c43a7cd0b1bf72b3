#pragma once
// What a command may ask about its caller: whether the page that called is still there, and
// the slots of the heavy listings every page shares.
#include <functional>
#include <memory>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/runtime.hpp"

namespace tavro {

// True while the page that made the call is connected and the app is not quitting; for a call
// that named no page, only the latter (it cannot tell).
inline std::function<bool()> caller_present(const Args& args) {
    const auto& conn = args.connection();
    if (!conn) return [] { return !quitting(); };
    return [weak = std::weak_ptr<Connection>(conn)] {
        auto c = weak.lock();
        return c && !c->closed() && !quitting();
    };
}

// Folder listings running at once: each holds its whole answer in memory, and a page that
// asks for many at once must not multiply that.
inline constexpr size_t kListingSlots = 4;
inline WorkSlots& listing_slots() {
    static WorkSlots slots(kListingSlots);
    return slots;
}

}  // namespace tavro
