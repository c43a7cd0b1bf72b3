// Finding a program to start, and feeding a child's pipe.
#include <cstdlib>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace tavro::platform {
namespace fs = std::filesystem;

std::optional<fs::path> find_program(std::string_view raw) {
    const std::string name(text::trim(raw));
    if (name.empty()) return std::nullopt;

    // A name with a separator is a path: absolute, or under the current directory only.
    if (name.find('/') != std::string::npos) {
        fs::path p(name);
        if (!p.is_absolute()) {
            std::error_code ec;
            fs::path cwd = fs::current_path(ec);
            p = (ec ? fs::path("/") : cwd) / p;
        }
        if (is_executable_file(p)) return p;
        return std::nullopt;
    }

    const char* path_env = std::getenv("PATH");
    if (!path_env) return std::nullopt;
    std::string_view rest(path_env);
    while (true) {
        const size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        // Empty entries would mean the current directory: never searched implicitly.
        if (!entry.empty()) {
            fs::path dir(entry);
            if (entry == "~" || entry.starts_with("~/")) {
                if (auto home = home_dir()) {
                    dir = *home / std::string(entry.substr(entry.size() > 1 ? 2 : 1));
                }
            }
            fs::path candidate = dir / name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Status pipe_write_all(int fd, std::string_view bytes) {
    const int err = write_all(fd, bytes);
    if (err == kWroteNothing) return fail("failed to write whole buffer");
    if (err != 0) return fail(os_error_text(err));
    return {};
}

}  // namespace tavro::platform
