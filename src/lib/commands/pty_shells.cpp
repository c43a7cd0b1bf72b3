// Commands of the terminals that describe the shells: the installed list and the default.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/pty/shells.hpp"

namespace tavro {

void register_pty_shell_commands(Dispatcher& d) {
    d.add("pty_list_shells", Mode::Sync, [](App&, NoArgs) -> Result<Json> {
        Json list = Json::array();
        for (const auto& s : pty::list_shells()) list.push_back(pty::shell_info_to_json(s));
        return list;
    });
    d.add("pty_shell_name", Mode::Sync,
          [](App&, NoArgs) -> Result<Json> { return Json(pty::pty_shell_name()); });
}

}  // namespace tavro
