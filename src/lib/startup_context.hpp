#pragma once
// The application context (configuration, capabilities, the embedded asset table) is built once
// at start, as one large operation, on a thread of its own with an 8 MiB stack; the main thread
// waits for it and hands the result to the window shell.
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "config/app_config.hpp"

namespace tavro {

inline constexpr size_t kContextThreadStack = size_t{8} * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "tavro-context";

// Runs `make` on the context thread and answers what it returned. An exception thrown while it
// builds becomes the error "the generated application context panicked during creation". A
// thread that cannot be made ends the process ("unable to create thread with 8MiB stack").
Result<config::Context> build_context_on_thread(
    const std::function<Result<config::Context>()>& make);

}  // namespace tavro
