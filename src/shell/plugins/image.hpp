#pragma once
// Images the pages hand to menus and tray icons, kept as RGBA pixels.
//
// Commands:
//   plugin:image|new {rgba: [bytes], width, height} -> rid
//   plugin:image|from_bytes {bytes: [bytes]} -> rid     (PNG, JPEG, ICO, ... as gdk-pixbuf reads)
//   plugin:image|from_path {path} -> rid                (only under the folders the app may read)
//   plugin:image|rgba {rid} -> [bytes]
//   plugin:image|size {rid} -> {width, height}
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/plugins/resources.hpp"

namespace tavro::shell::plugins {

struct Image : Resource {
    uint32_t width = 0, height = 0;
    std::string rgba;  // width × height × 4 bytes, rows top to bottom, not premultiplied
};

// Whether a page may have this file read (start-up: the workspace registry's roots).
using ReadGate = std::function<bool(const std::filesystem::path&)>;

// The pixels of an encoded image file.
Result<std::shared_ptr<Image>> decode_image(const std::string& bytes);

void add_image_commands(PluginCommands& out, std::shared_ptr<ResourceTable> table,
                        ReadGate may_read);

}  // namespace tavro::shell::plugins
