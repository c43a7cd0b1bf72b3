#pragma once
// The output a page socket is written through, counting what reaches the socket: libsoup queues
// outgoing WebSocket frames without limit and tells nobody how much it still holds, so each page
// connection compares what it handed over with what was written, and a page that stops reading
// cannot grow our memory without bound.
#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tavro::shell {

// A stream over `owner` whose output counts into `written`; null when the connection's output
// cannot be polled.
GIOStream* counting_io_stream(GIOStream* owner,
                              const std::shared_ptr<std::atomic<uint64_t>>& written);

}  // namespace tavro::shell
