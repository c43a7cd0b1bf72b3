#pragma once

namespace tavro {

// The process after main(): the notify verb, then start-up; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tavro
