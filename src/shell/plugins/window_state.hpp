#pragma once
// Window geometry remembered across runs, in ".window-state.json" in the app data folder:
// one record per window label. The window shell restores a window from its record when it
// builds it and saves the records when windows close and at exit.
//
// Commands:
//   plugin:window-state|filename          {} -> ".window-state.json"
//   plugin:window-state|save_window_state {flags?} -> null   (every window's current state)
//   plugin:window-state|restore_state     {label, flags?} -> null
// `flags` is a bit set of kStateSize, kStatePosition, ...; absent means kDefaultStateFlags.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

inline constexpr const char* kWindowStateFile = ".window-state.json";

inline constexpr uint32_t kStateSize = 1;
inline constexpr uint32_t kStatePosition = 2;
inline constexpr uint32_t kStateMaximized = 4;
inline constexpr uint32_t kStateVisible = 8;
inline constexpr uint32_t kStateDecorations = 16;
inline constexpr uint32_t kStateFullscreen = 32;
// Everything but visibility: windows start hidden and the pages show them.
inline constexpr uint32_t kDefaultStateFlags =
    kStateSize | kStatePosition | kStateMaximized | kStateDecorations | kStateFullscreen;

// Logical pixels; the position is the outer window's top-left corner. The size and position are
// the window's normal geometry (outside the maximized and full-screen states), kept apart from
// those states: a maximized window restores to them.
struct WindowStateRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowStateRecord&) const = default;
};

// A window's normal geometry as the window system reports it. A window that starts maximized or
// full screen from a saved record is never reported in its normal state until it is restored, so
// the record's geometry stands until then.
class NormalGeometry {
  public:
    // The saved record the window starts from: its size and position where `flags` apply them.
    void restore(const WindowStateRecord& saved, uint32_t flags);
    // A report of the window's place, in whatever state the window is now.
    void configured(int32_t x, int32_t y, int32_t width, int32_t height, bool maximized,
                    bool fullscreen);
    // `now` (the window's state, size and position as they are) with the normal geometry in
    // place of the size and position where it is known.
    WindowStateRecord record(WindowStateRecord now) const;

  private:
    std::optional<std::pair<uint32_t, uint32_t>> size_;
    std::optional<std::pair<int32_t, int32_t>> position_;
};

Json window_state_to_json(const WindowStateRecord& r);
// Missing members keep their defaults; members of the wrong type make the record unusable.
std::optional<WindowStateRecord> window_state_from_json(const Json& j);

// The saved record of a window, if any.
std::optional<WindowStateRecord> load_window_state(const std::string& label);

// Whether the main window comes back at its saved place and size: the pages' own setting
// ("restoreWindowState" in their settings file "tavro-settings.json"), on unless it says false.
bool restore_at_start();
// Replaces the record of one window, keeping the others.
Status save_window_state(const std::string& label, const WindowStateRecord& record);
// Replaces the records of several windows in one write.
Status save_window_states(const std::map<std::string, WindowStateRecord>& records);

// What the commands need from the window shell; unset parts make them answer as if no
// window were open.
struct WindowStateHooks {
    // The current state of every open window.
    std::function<std::map<std::string, WindowStateRecord>()> current_states;
    // Applies the saved record (the parts named by `flags`) to a window.
    std::function<Status(const std::string& label, uint32_t flags)> restore;
};

void add_window_state_commands(PluginCommands& out, WindowStateHooks hooks);

}  // namespace tavro::shell::plugins
