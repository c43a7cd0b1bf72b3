/*
 * Decodes a child process's raw output to UTF-8, telling UTF-16LE from UTF-8 by its first bytes or
 * its share of zeros.
 */
#include "modules/workspace/process_helpers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"

namespace tavro::workspace {
namespace fs = std::filesystem;

std::string decode_child_output(std::string_view bytes) {
    if (bytes.size() < 2) return text::utf8_lossy(bytes);
    if (static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        return text::utf16le_to_utf8(bytes.substr(2));
    }
    if (bytes.size() % 2 == 0 && bytes.size() >= 4) {
        size_t zeros = 0;
        for (size_t i = 1; i < bytes.size(); i += 2) zeros += bytes[i] == 0;
        // Latin text in UTF-16LE has zero high bytes. Eight bytes hold four units, so two zeros
        // are enough: 2 * 2 >= 4.
        if (zeros * 2 >= bytes.size() / 2) return text::utf16le_to_utf8(bytes);
    }
    return text::utf8_lossy(bytes);
}

}  // namespace tavro::workspace
