// Build tool: renders the app's SVG icon to PNG files for the desktop's icon theme.
// Usage: tavro_icon_render <icon.svg> <out dir> <size>...  (writes <out dir>/<size>x<size>.png)
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <icon.svg> <out dir> <size>...\n", argv[0]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
        if (!pixbuf) {
            std::fprintf(stderr, "cannot render %s at %d: %s\n", argv[1], size,
                         error ? error->message : "unknown error");
            return 1;
        }
        const std::string out =
            std::string(argv[2]) + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
        const bool saved = gdk_pixbuf_save(pixbuf, out.c_str(), "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(),
                         error ? error->message : "unknown error");
            return 1;
        }
    }
    return 0;
}
