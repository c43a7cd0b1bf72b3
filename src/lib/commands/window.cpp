// The settings window command and the pages' report of unsaved work; the window work itself
// happens in the window shell.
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

struct UnsavedArgs {
    bool value = false;
    void fields(auto& f) { f("value", value); }
};

std::mutex unsaved_mu;
UnsavedWorkSink& unsaved_sink() {
    static UnsavedWorkSink f;
    return f;
}

Result<Json> open_settings_window(const TabArgs& a) {
    SettingsWindowOpener f;
    {
        std::lock_guard lock(opener_mu);
        f = opener();
    }
    if (!f) return fail("the settings window needs the window shell, which is not running");
    if (auto ok = f(a.tab); !ok) return ok.take_error();
    return Json(nullptr);
}

// Without a window shell (a headless instance) there is no logout to hold.
Result<Json> set_unsaved_work(const UnsavedArgs& a) {
    std::lock_guard lock(unsaved_mu);
    if (unsaved_sink()) unsaved_sink()(a.value);
    return Json(nullptr);
}

}  // namespace

void set_unsaved_work_sink(UnsavedWorkSink sink) {
    std::lock_guard lock(unsaved_mu);
    unsaved_sink() = std::move(sink);
}

void set_settings_window_opener(SettingsWindowOpener f) {
    std::lock_guard lock(opener_mu);
    opener() = std::move(f);
}

void register_window_commands(Dispatcher& d) {
    d.add("open_settings_window", Mode::Async, open_settings_window);
    d.add("set_unsaved_work", Mode::Sync, set_unsaved_work);
}

}  // namespace tavro
