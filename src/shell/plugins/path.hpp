#pragma once
// Path helpers of the pages and the app's folders. Paths are POSIX texts with '/'.
//
// Commands:
//   plugin:path|resolve_directory {directory, path?} -> the folder, with `path` joined to it
//       directory: "home", "config", "data", "cache", "appConfig", "appData", "appLocalData",
//                  "appCache", "appLog", "temp"
//   plugin:path|join        {paths: [s]} -> s     segments joined with '/', then normalized
//   plugin:path|normalize   {path} -> s           "." and ".." resolved, repeated '/' merged
//   plugin:path|resolve     {paths: [s]} -> s     absolute: right to left until a segment is
//                                                 absolute, else from the current folder
//   plugin:path|dirname     {path} -> s           "/a/b/" -> "/a", "a" -> ".", "/" -> "/"
//   plugin:path|basename    {path, ext?} -> s     "/a/b.txt" (ext ".txt") -> "b"
//   plugin:path|extname     {path} -> s           "b.tar.gz" -> ".gz", ".bashrc" -> ""
//   plugin:path|is_absolute {path} -> bool
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

std::string path_normalize(std::string_view path);
std::string path_join(const std::vector<std::string>& segments);
std::string path_resolve(const std::vector<std::string>& segments, const std::string& cwd);
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view ext = {});
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// One of the named folders above.
Result<std::filesystem::path> named_directory(std::string_view name);

void add_path_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
