// Fuzz target of the files the app keeps in its data folder and reads back at start: a store
// file (`plugin:store`, a JSON object) and the folder trust file. Any bytes on disk: the store
// reader answers an object, or moves the file aside and starts empty, never both and never a
// crash; the trust file keeps only absolute folders with a known answer, and what it writes
// reads back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "modules/workspace/trust.hpp"
#include "shell/plugins/atomic_file.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path dir = [] {
        char tmpl[] = "/tmp/tavro-fuzz-store-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) std::abort();
        return fs::path(made);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const fs::path file = folder() / "store.json";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) fs::remove(e.path(), ec);
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    auto read = tavro::shell::plugins::read_json_object_file(file);
    if (read) {
        check(read->object.is_object());
        // Kept as it was, or moved aside whole when it was no object.
        const bool aside = fs::exists(folder() / "store.json.corrupt");
        check(aside != fs::exists(file));
        if (!aside) check(read->existed);
    }

    const auto decisions = tavro::workspace::parse_trust_file(text);
    for (const auto& [path, d] : decisions) {
        check(path.is_absolute());
        check(path.native().find('\0') == std::string::npos);
    }
    check(tavro::workspace::parse_trust_file(tavro::workspace::render_trust_file(decisions)) ==
          decisions);
    return 0;
}
