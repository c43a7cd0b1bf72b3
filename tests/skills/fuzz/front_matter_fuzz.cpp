// Fuzz target of the skills' front-matter reader. On any text: the front matter and the body
// are pieces of the text that put it back together with the fences, and a field's value is one
// line of words. Then a file written from fields the input picks reads back those fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "modules/skills/skills.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

// A field value as the reader gives it: one line, no blanks at either end, none doubled.
void check_value(const std::string& v, bool utf8) {
    check(v.find_first_of("\r\n") == std::string::npos);
    check(v.find("  ") == std::string::npos);
    if (!v.empty()) check(v.front() != ' ' && v.back() != ' ' && v.front() != '\t');
    if (utf8) check(tavro::text::is_valid_utf8(v));
}

// Printable ASCII words of the input, one blank between them.
std::string words(std::string_view s) {
    std::string out;
    bool gap = false;
    for (char c : s) {
        if (c > ' ' && c < 0x7f && c != '"' && c != '\'') {
            if (gap && !out.empty()) out.push_back(' ');
            out.push_back(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool utf8 = tavro::text::is_valid_utf8(text);
    const auto fm = tavro::skills::split_front_matter(text);
    check(within(fm.front, text) && within(fm.body, text));
    check(std::string_view(text).ends_with(fm.body));
    if (fm.body.size() == text.size()) {
        check(fm.front.empty());
    } else {
        // "---" line, the front matter, a "---" line (with any CRs), the body.
        const std::string_view open = text.starts_with("---\r\n") ? "---\r\n" : "---\n";
        check(text.starts_with(open));
        check(fm.front.empty() || fm.front.data() == text.data() + open.size());
        const size_t close_at = open.size() + fm.front.size();
        std::string_view fence =
            std::string_view(text).substr(close_at, text.size() - fm.body.size() - close_at);
        if (fence.ends_with('\n')) fence.remove_suffix(1);
        while (fence.ends_with('\r')) fence.remove_suffix(1);
        check(fence == "---");
        check(fm.front.empty() || fm.front.back() == '\n');
    }
    for (const char* key : {"name", "description", ""}) {
        check_value(tavro::skills::front_matter_field(fm.front, key), utf8);
    }

    // Two fields written from the input's words, the description over indented lines.
    const size_t cut = text.find('|');
    const std::string name = words(std::string_view(text).substr(0, cut));
    const std::string desc =
        cut == std::string::npos ? "" : words(std::string_view(text).substr(cut + 1));
    std::string doc = "---\nname: " + name + "\ndescription:";
    size_t from = 0;
    while (from < desc.size()) {
        const size_t space = desc.find(' ', from + 7);
        const size_t end = space == std::string::npos ? desc.size() : space;
        doc += (from == 0 ? " " : "\n  ") + desc.substr(from, end - from);
        from = end + (space == std::string::npos ? 0 : 1);
    }
    doc += "\n---\nbody";
    const auto written = tavro::skills::split_front_matter(doc);
    check(written.body == "body");
    // A line that starts "---" ends the front matter only when it is the whole line.
    if (name.find("---") == std::string::npos && desc.find("---") == std::string::npos) {
        check(tavro::skills::front_matter_field(written.front, "name") == name);
        check(tavro::skills::front_matter_field(written.front, "description") == desc);
    }
    return 0;
}
