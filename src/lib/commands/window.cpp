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

struct TabArgs {
    std::optional<std::string> tab;
    void fields(auto& f) { f("tab", tab); }
};

}  // namespace

void set_settings_window_opener(SettingsWindowOpener f) {
    std::lock_guard lock(opener_mu);
    opener() = std::move(f);
}

void register_window_commands(Dispatcher& d) {
    d.add("open_settings_window", Mode::Async, [](App&, TabArgs a) -> Result<Json> {
        SettingsWindowOpener f;
        {
            std::lock_guard lock(opener_mu);
            f = opener();
        }
        if (!f) return fail("the settings window needs the window shell, which is not running");
        if (auto ok = f(a.tab); !ok) return ok.take_error();
        return Json(nullptr);
    });
}

}  // namespace tavro
