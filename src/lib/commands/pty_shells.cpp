// Commands of the terminals that describe the shells: the installed list and the default.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/pty/shells.hpp"

namespace tavro {

void register_pty_shell_commands(Dispatcher& d) {
    d.add("pty_list_shells", Mode::Sync, pty::pty_list_shells);
    d.add("pty_shell_name", Mode::Sync, pty::pty_shell_name);
}

}  // namespace tavro
