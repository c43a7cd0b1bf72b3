// Fuzz target of the page asset lookup over the test fixture's table: whatever the request
// path holds (escapes, NUL, "..", backslashes, a query), the answer is one of the table's own
// files, a test run's file only when asked for, and a path that names a file exactly gets it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "config/asset_table.hpp"
#include "shell/assets.hpp"

namespace tavro::test {
const config::AssetTable& fixture_assets();
}

// The executable's own table comes from the front-end build; the fixture's is linked here.
namespace tavro::config {
const AssetTable& embedded_assets() {
    return test::fixture_assets();
}
}  // namespace tavro::config

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

// Input: flags byte (bit 0: with the test runs' files), then the request path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& table = tavro::test::fixture_assets();
    const bool with_test = data[0] & 1;
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    auto served = tavro::shell::serve_asset_from(table, path, with_test);

    // The key the path names exactly, when it names one.
    const std::string_view raw = std::string_view(path).substr(0, path.find_first_of("?#"));
    const auto decoded = tavro::text::url_decode(raw);
    const tavro::config::AssetEntry* exact = nullptr;
    if (decoded && decoded->starts_with('/') && !decoded->starts_with("//")) {
        exact = table.find(*decoded);
    }

    if (!served.ok()) {
        // Only a test run's file is ever refused: the table has an index page to fall back on.
        check(!with_test && served.error().starts_with("asset not found: "));
        return 0;
    }
    const tavro::config::AssetEntry* which = nullptr;
    for (const auto& e : table.assets) {
        if (!e.key.empty() && table.get(e.key) == *served->body) which = &e;
    }
    check(which != nullptr);
    if (!with_test) check(!tavro::config::is_test_asset(which->key));
    if (exact) check(which == exact || *table.get(exact->key) == *served->body);
    check(!served->mime.empty());
    return 0;
}
