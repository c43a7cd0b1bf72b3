#pragma once
// Long-lived helper threads for work that is split per call (ranking a file list on every
// keystroke): starting threads per call costs more than the work on a busy machine.
#include <functional>

namespace tavro::search {

// Runs body(0) .. body(n - 1): body(0) on the calling thread, the others on the helpers
// ("tavro-search") when they are free; the caller runs itself what no helper has taken. Returns
// when every call has returned.
void run_workers(unsigned n, const std::function<void(unsigned)>& body);

}  // namespace tavro::search
