// The app icon as PNGs rendered at build time (cmake/icons.cmake), smallest first.
#pragma once

#include <cstddef>

namespace tavro::shell {

struct AppIcon {
    int size;
    const unsigned char* png;
    std::size_t length;
};

extern const AppIcon kAppIcons[];
extern const std::size_t kAppIconCount;

}  // namespace tavro::shell
