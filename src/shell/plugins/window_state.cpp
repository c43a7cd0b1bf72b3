#include "shell/plugins/window_state.hpp"

#include <limits>
#include <mutex>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "platform/folders.hpp"
#include "shell/plugins/atomic_file.hpp"
#include "shell/plugins/store.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;

namespace {

// Read-change-write of the file happens under this lock, so no window's record is lost.
std::mutex& file_mutex() {
    static std::mutex mu;
    return mu;
}

fs::path state_file() {
    return platform::data_dir() / kWindowStateFile;
}

template <class T>
bool read_int(const Json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
        const auto v = it->template get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    const auto v = it->template get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

bool read_bool(const Json& j, const char* key, bool& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

Result<Json> read_all() {
    auto read = TRY(read_json_object_file(state_file()));
    return std::move(read.object);
}

}  // namespace

void NormalGeometry::restore(const WindowStateRecord& saved, uint32_t flags) {
    if ((flags & kStateSize) && saved.width > 0 && saved.height > 0) {
        size_ = {saved.width, saved.height};
    }
    if (flags & kStatePosition) position_ = {saved.x, saved.y};
}

void NormalGeometry::configured(int32_t x, int32_t y, int32_t width, int32_t height, bool maximized,
                                bool fullscreen) {
    if (maximized || fullscreen || width <= 0 || height <= 0) return;
    size_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    position_ = {x, y};
}

WindowStateRecord NormalGeometry::record(WindowStateRecord now) const {
    if (size_) std::tie(now.width, now.height) = *size_;
    if (position_) std::tie(now.x, now.y) = *position_;
    return now;
}

Json window_state_to_json(const WindowStateRecord& r) {
    Json j = Json::object();
    j["width"] = r.width;
    j["height"] = r.height;
    j["x"] = r.x;
    j["y"] = r.y;
    j["maximized"] = r.maximized;
    j["visible"] = r.visible;
    j["decorated"] = r.decorated;
    j["fullscreen"] = r.fullscreen;
    return j;
}

std::optional<WindowStateRecord> window_state_from_json(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    WindowStateRecord r;
    if (!read_int(j, "width", r.width) || !read_int(j, "height", r.height) ||
        !read_int(j, "x", r.x) || !read_int(j, "y", r.y) ||
        !read_bool(j, "maximized", r.maximized) || !read_bool(j, "visible", r.visible) ||
        !read_bool(j, "decorated", r.decorated) || !read_bool(j, "fullscreen", r.fullscreen)) {
        return std::nullopt;
    }
    return r;
}

std::optional<WindowStateRecord> load_window_state(const std::string& label) {
    std::lock_guard lock(file_mutex());
    auto all = read_all();
    if (!all) {
        log::get("tavro_lib::shell::window_state")->warn("{}", all.error());
        return std::nullopt;
    }
    auto it = all->find(label);
    if (it == all->end()) return std::nullopt;
    return window_state_from_json(*it);
}

bool restore_at_start() {
    const Json settings = stored_page_settings();
    const auto it = settings.find("restoreWindowState");
    return it == settings.end() || !it->is_boolean() || it->get<bool>();
}

Status save_window_states(const std::map<std::string, WindowStateRecord>& records) {
    std::lock_guard lock(file_mutex());
    auto all = TRY(read_all());
    for (const auto& [label, record] : records) all[label] = window_state_to_json(record);
    std::error_code ec;
    fs::create_directories(state_file().parent_path(), ec);
    if (ec) {
        return fail(fmt::format("failed to create {}: {}", state_file().parent_path().string(),
                                os_error_text(ec)));
    }
    return write_file_atomic(state_file(), all.dump(2) + "\n");
}

Status save_window_state(const std::string& label, const WindowStateRecord& record) {
    return save_window_states({{label, record}});
}

namespace {

using StateFlags = std::optional<Whole<uint32_t>>;

uint32_t flags_or_default(const StateFlags& flags) {
    return flags ? flags->value : kDefaultStateFlags;
}

struct SaveStateArgs {
    StateFlags flags;
    void fields(auto& f) { f("flags", flags); }
};

struct RestoreStateArgs {
    std::string label;
    StateFlags flags;
    void fields(auto& f) { f("label", label), f("flags", flags); }
};

}  // namespace

void add_window_state_commands(PluginCommands& out, WindowStateHooks hooks) {
    out.push_back({command_name("window-state", "filename"),
                   [](const Call&) -> Result<Json> { return Json(kWindowStateFile); }});
    out.push_back({command_name("window-state", "save_window_state"),
                   with_args([hooks](SaveStateArgs a) -> Result<Json> {
                       const uint32_t flags = flags_or_default(a.flags);
                       if (!hooks.current_states) return Json();
                       auto states = hooks.current_states();
                       // Parts outside `flags` keep what the file had.
                       std::map<std::string, WindowStateRecord> merged;
                       for (auto& [label, now] : states) {
                           WindowStateRecord r = load_window_state(label).value_or(now);
                           if (flags & kStateSize) r.width = now.width, r.height = now.height;
                           if (flags & kStatePosition) r.x = now.x, r.y = now.y;
                           if (flags & kStateMaximized) r.maximized = now.maximized;
                           if (flags & kStateVisible) r.visible = now.visible;
                           if (flags & kStateDecorations) r.decorated = now.decorated;
                           if (flags & kStateFullscreen) r.fullscreen = now.fullscreen;
                           merged[label] = r;
                       }
                       if (auto ok = save_window_states(merged); !ok) return ok.take_error();
                       return Json();
                   })});
    out.push_back({command_name("window-state", "restore_state"),
                   with_args([hooks](RestoreStateArgs a) -> Result<Json> {
                       if (!hooks.restore)
                           return fail(fmt::format("window not found: {}", a.label));
                       if (auto ok = hooks.restore(a.label, flags_or_default(a.flags)); !ok) {
                           return ok.take_error();
                       }
                       return Json();
                   })});
}

}  // namespace tavro::shell::plugins
