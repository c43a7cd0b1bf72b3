#pragma once
// Opening links in the user's browser and showing files in the file manager.
//
// Commands:
//   plugin:opener|open_url {url} -> null
//       only http, https (with a host), mailto and tel links; the default handler opens it
//   plugin:opener|reveal_item_in_dir {path} or {paths: [s]} -> null
//       absolute paths of existing files; the file manager selects them
//       (org.freedesktop.FileManager1.ShowItems), else the parent folder is opened
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

// Whether a page may have this link opened (the scheme and shape only; nothing is opened).
Status check_openable_url(std::string_view url);

Status open_url(std::string_view url);
Status reveal_items(const std::vector<std::filesystem::path>& paths);

void add_opener_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
