// The command history. Asynchronous: the first call reads the history files and scans PATH,
// which must not hold up the serial command thread.
#include "modules/history/history.hpp"
#include "lib/app.hpp"
#include "lib/commands/register.hpp"

namespace tavro {

void register_history_commands(Dispatcher& d) {
    d.add("history_suggest", Mode::Async, &App::history, history::history_suggest);
    d.add("history_record", Mode::Async, &App::history, history::history_record);
    d.add("history_commands", Mode::Async, &App::history, history::history_commands);
    d.add("history_list", Mode::Async, &App::history, history::history_list);
}

}  // namespace tavro
