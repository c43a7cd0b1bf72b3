#include "lib/notify.hpp"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "platform/console.hpp"

namespace tavro {

std::string notify_sequence(const std::string& agent, const std::string& state) {
    return "\x1b]777;notify;Tavro;" + agent + ";" + state + "\x07";
}

void handle_notify_verb(const std::vector<std::string>& argv) {
    if (argv.size() < 2 || argv[1] != kNotifyVerb) return;
    // From here on the process never starts the interface, and every path ends with 0.
    if (argv.size() >= 4 && std::getenv("TAVRO_TERMINAL") != nullptr) {
        (void)platform::write_to_controlling_terminal(notify_sequence(argv[2], argv[3]));
    }
    std::fflush(stdout);
    _exit(0);
}

}  // namespace tavro
