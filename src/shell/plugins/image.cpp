/*
 * Turns raw pixels, encoded bytes or a file into Image resources and gives their pixels and size
 * back to pages. The encoded forms meet in decode_image, where gdk-pixbuf decodes and
 * image_from_pixbuf copies the result into tightly packed RGBA; raw pixels are checked against
 * their stated size and stored as they are. Images then live in the shared ResourceTable, and
 * pages name them by rid.
 */
#include "shell/plugins/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include <fmt/format.h>

#include "base/files.hpp"
#include "shell/plugins/gio_util.hpp"

namespace tavro::shell::plugins {

namespace {

// Larger images are refused before they are decoded: a tray icon or a menu icon is small.
constexpr uint64_t ImagekMaxPixels = 4096ull * 4096ull;
constexpr size_t ImagekMaxFileBytes = 64u << 20;

struct ImageNewArgs {
    Bytes rgba;
    Whole<uint32_t> width, height;
    void fields(auto& f) { f("rgba", rgba), f("width", width), f("height", height); }
};

struct ImageFromBytesArgs {
    Bytes bytes;
    void fields(auto& f) { f("bytes", bytes); }
};

struct ImageFromPathArgs {
    Path path;
    void fields(auto& f) { f("path", path); }
};

// Borrows pixbuf and returns a copy, so the result stays valid after the loader is gone.
Result<std::shared_ptr<Image>> image_from_pixbuf(GdkPixbuf* pixbuf) {
    // Both branches yield a reference owned here, so the single unref below fits either. Added
    // alpha is fully opaque.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf)
                          ? GDK_PIXBUF(g_object_ref(pixbuf))
                          : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (!rgba) return fail("failed to read the image: out of memory");
    auto image = std::make_shared<Image>();
    image->width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
    image->height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    const size_t row = size_t(image->width) * 4;
    image->rgba.reserve(row * image->height);
    for (uint32_t y = 0; y < image->height; ++y) {
        // Rows in a pixbuf may carry padding, so each is copied by itself. At width 3 a row is 12
        // bytes, whatever the stride.
        image->rgba.append(reinterpret_cast<const char*>(pixels) + size_t(y) * stride, row);
    }
    g_object_unref(rgba);
    return image;
}

// Called by the loader when the dimensions are known. It only sets the flag, which decode_image
// reads after closing the loader. The product is taken in 64 bits, so it cannot wrap.
void image_refuse_large(GdkPixbufLoader*, gint width, gint height, gpointer too_large) {
    if (uint64_t(width) * uint64_t(height) > ImagekMaxPixels) *static_cast<bool*>(too_large) = true;
}

}  // namespace

Result<std::shared_ptr<Image>> decode_image(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool too_large = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(image_refuse_large), &too_large);
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                      bytes.size(), &err);
    // A loader must be closed before it is released, also after a failed write. In that case err
    // already holds the first error, and GLib does not allow setting it twice, so close gets null
    // instead.
    ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) && ok;
    // The loader owns this pixbuf, so it must be copied before the unref below.
    GdkPixbuf* pixbuf = ok && !too_large ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    Result<std::shared_ptr<Image>> out = fail("");
    if (too_large) {
        out = fail("failed to read the image: larger than 4096 × 4096 pixels");
    } else if (!pixbuf) {
        out = fail(fmt::format("failed to read the image: {}",
                               err ? take_gerror(err) : "not an image format this system reads"));
        // take_gerror has freed it; clearing the pointer prevents a second free.
        err = nullptr;
    } else {
        out = image_from_pixbuf(pixbuf);
    }
    if (err) g_error_free(err);
    g_object_unref(loader);
    return out;
}

void add_image_commands(PluginCommands& out, std::shared_ptr<ResourceTable> table,
                        ReadGate may_read) {
    const auto add = [&](const char* name, PluginHandler handler) {
        out.push_back({command_name("image", name), std::move(handler)});
    };
    add("new", with_args([table](ImageNewArgs a) -> Result<Json> {
            // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the
            // limit.
            const uint64_t pixels = uint64_t(a.width.value) * a.height.value;
            if (pixels > ImagekMaxPixels) return fail("image larger than 4096 × 4096 pixels");
            // An exact match, not a minimum: a 2 × 2 image must come with 16 bytes.
            if (a.rgba.data.size() != pixels * 4) {
                return fail(fmt::format("image data has {} bytes; a {} × {} RGBA image has {}",
                                        a.rgba.data.size(), a.width.value, a.height.value,
                                        pixels * 4));
            }
            auto image = std::make_shared<Image>();
            image->width = a.width.value;
            image->height = a.height.value;
            image->rgba = std::move(a.rgba.data);
            return Json(table->add(std::move(image)));
        }));
    add("from_bytes", with_args([table](ImageFromBytesArgs a) -> Result<Json> {
            auto image = TRY(decode_image(a.bytes.data));
            return Json(table->add(std::move(image)));
        }));
    add("from_path", with_args([table, may_read](ImageFromPathArgs a) -> Result<Json> {
            const std::filesystem::path path(static_cast<const std::string&>(a.path));
            // Decided before the file is read; an unset gate refuses every path.
            if (!path.is_absolute() || !may_read || !may_read(path)) {
                return fail(fmt::format("image path is outside the folders the app may read: {}",
                                        std::string(a.path)));
            }
            auto read = read_file(path, ImagekMaxFileBytes);
            if (!read) {
                return fail(fmt::format("failed to read the image: {}",
                                        read.error == kNotRegularFile ? "not a regular file"
                                                                      : std::strerror(read.error)));
            }
            if (read.over_limit) return fail("failed to read the image: larger than 64 MiB");
            auto image = TRY(decode_image(read.bytes));
            return Json(table->add(std::move(image)));
        }));
    add("rgba", with_args([table](RidArgs a) -> Result<Json> {
            auto image = TRY(table->get<Image>(a.rid.value, "an image"));
            Json bytes = Json::array();
            // Each byte becomes one JSON number, so the array has width × height × 4 entries.
            for (unsigned char c : image->rgba) bytes.push_back(c);
            return bytes;
        }));
    add("size", with_args([table](RidArgs a) -> Result<Json> {
            auto image = TRY(table->get<Image>(a.rid.value, "an image"));
            return Json{{"width", image->width}, {"height", image->height}};
        }));
}

}  // namespace tavro::shell::plugins
