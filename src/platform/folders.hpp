#pragma once
// Where the app keeps its files: XDG folders under the app identifier, the user's home.
#include <filesystem>
#include <optional>

namespace tavro::platform {

inline constexpr const char* kAppIdentifier = "app.tavro.desktop";

// $HOME when set and absolute, else the passwd entry's home.
std::optional<std::filesystem::path> home_dir();

// $XDG_CONFIG_HOME/app.tavro.desktop (default ~/.config/...).
std::filesystem::path config_dir();
// $XDG_DATA_HOME/app.tavro.desktop (default ~/.local/share/...): store files, web storage.
std::filesystem::path data_dir();
// $XDG_CACHE_HOME/app.tavro.desktop (default ~/.cache/...).
std::filesystem::path cache_dir();
// The user's cache folder itself: $XDG_CACHE_HOME when set and absolute, else ~/.cache;
// nothing without a home.
std::optional<std::filesystem::path> cache_home();
// Log files, under the data folder.
std::filesystem::path log_dir();
// A private folder (mode 0700) for temporary files: under $XDG_RUNTIME_DIR when it is
// usable, else a fresh mkdtemp folder of this process. Created on first call.
std::filesystem::path temp_dir();

}  // namespace tavro::platform
