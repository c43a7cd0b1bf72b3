// Fuzz target of the history files' parsers (zsh's metafied extended history, bash's with its
// timestamp comments, fish's YAML-like file) and of the merge of what they pushed: any bytes
// parse without a crash, every command is a piece of non-empty text, and the merge keeps each
// command once, newest first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "modules/history/parse.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_pushed(const std::vector<tavro::history::Pushed>& pushed) {
    for (const auto& p : pushed) check(!p.command.empty());
    auto merged = tavro::history::merge(pushed);
    check(merged.size() <= pushed.size());
    std::set<std::string> seen;
    uint64_t uses = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        const auto& e = merged[i];
        check(!e.command.empty() && e.count >= 1 && e.last_used >= 0);
        check(seen.insert(e.command).second);
        uses += e.count;
        if (i > 0) {
            const auto& prev = merged[i - 1];
            check(prev.last_used > e.last_used ||
                  (prev.last_used == e.last_used && prev.count >= e.count));
        }
    }
    check(uses == pushed.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_pushed(tavro::history::parse_zsh(bytes));
    check_pushed(tavro::history::parse_bash(bytes));
    check_pushed(tavro::history::parse_fish(bytes));
    (void)tavro::history::parse_i64(bytes.substr(0, 24));
    return 0;
}
