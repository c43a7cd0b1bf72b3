#pragma once
// The bridges from the command table to the window shell, which owns the windows. The shell
// installs the opener when its loop starts and removes it when the loop ends; without a window
// shell (a headless instance) the command fails.
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace tavro {

using SettingsWindowOpener = std::function<Status(const std::optional<std::string>& tab)>;

void set_settings_window_opener(SettingsWindowOpener opener);

// Where the pages' report of unsaved work goes (the window shell, which holds the logout).
using UnsavedWorkSink = std::function<void(bool unsaved)>;
void set_unsaved_work_sink(UnsavedWorkSink sink);

}  // namespace tavro
