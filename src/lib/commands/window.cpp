// The settings window command; the window work itself happens in the window shell.
#include "lib/commands/window.hpp"

#include <mutex>

#include "lib/app.hpp"
#include "lib/commands/register.hpp"

namespace tavro {

namespace {

std::mutex opener_mu;
SettingsWindowOpener& opener() {
    static SettingsWindowOpener f;
    return f;
}

}  // namespace

void set_settings_window_opener(SettingsWindowOpener f) {
    std::lock_guard lock(opener_mu);
    opener() = std::move(f);
}

void register_window_commands(Dispatcher& d) {
    d.add("open_settings_window", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(tab, a.opt_str("tab"));
        SettingsWindowOpener f;
        {
            std::lock_guard lock(opener_mu);
            f = opener();
        }
        if (!f) return fail("the settings window needs the window shell, which is not running");
        if (auto ok = f(tab); !ok) return ok.take_error();
        return Json(nullptr);
    });
}

}  // namespace tavro
