#pragma once
// Single-file commands answered by the dispatcher itself: facts of a path, create, rename,
// delete to the trash, and the two image commands of the AI composer.
#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/fs/args.hpp"

namespace tavro::fs {

// Images larger than this are not read (a file of exactly this size is).
inline constexpr uint64_t kImageReadLimit = 20971520;
// The folder of pasted images inside the app's private temporary folder.
inline constexpr const char* kPastedImagesDir = "tavro-pasted-images";

// {size, mtime, kind}; links are followed, so a link reports its target.
Result<Json> fs_stat(const PathArgs& a);
// The canonical path (links and ".." resolved) in display form.
Result<Json> fs_canonicalize(const PathArgs& a);
// Renames or moves within one file system; never replaces an existing target.
Result<Json> fs_rename(const RenameArgs& a);
// Moves the entry itself (a link, not its target) to the desktop trash.
Result<Json> fs_delete(const PathArgs& a);
// Creates the folder and every missing parent; an existing path is refused.
Result<Json> fs_create_dir(const PathArgs& a);
// Creates an empty file; the parent must exist and an existing path is refused.
Result<Json> fs_create_file(const PathArgs& a);
// Stores pasted image bytes (Base64) as a new private file; answers its path.
Result<Json> fs_write_temp_image(const TempImageArgs& a);
// {media_type, base64, size} of an image file; the path is used as given.
Result<Json> fs_read_image_base64(const ImagePathArgs& a);

}  // namespace tavro::fs
