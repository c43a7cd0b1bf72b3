/*
 * Translates globs into anchored RE2 expressions and matches paths against them. glob_to_regex
 * makes the text, compile_glob also tries it in the engine, and GlobSet::build joins several such
 * texts into one expression that matches runs. The same options serve the trial and the set, so an
 * expression is checked under the rules it later runs with.
 */
#include "modules/search/glob.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/search/unicode.hpp"

namespace tavro::search {

namespace {

// Budget of one compiled glob or glob set (RE2 splits it between program and automaton).
constexpr int64_t kGlobMaxMem = 64ll << 20;

RE2::Options glob_options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_case_sensitive(true);
    // Lets '.' match a newline too, which a file name may contain.
    o.set_dot_nl(true);
    o.set_log_errors(false);
    o.set_max_mem(kGlobMaxMem);
    return o;
}

// Everything but plain letters, digits, '_' and '/' is written as a hex escape, so '.' becomes
// \x{2e} and no character of the glob acts as regex syntax. The form works inside a class as well
// as outside.
void append_literal(std::string& out, char32_t c) {
    if (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '/')) {
        out.push_back(static_cast<char>(c));
    } else {
        out += fmt::format("\\x{{{:x}}}", static_cast<uint32_t>(c));
    }
}

std::string describe(char32_t c) {
    if (c < 0x20 || c == 0x7f) return fmt::format("\\x{:02x}", static_cast<uint32_t>(c));
    std::string out;
    text::append_utf8(out, c);
    return out;
}

}  // namespace

Result<std::string> glob_to_regex(std::string_view glob) {
    std::vector<char32_t> g;
    decode_utf8(glob, g);
    const size_t n = g.size();
    std::string out = "^";
    int depth = 0;  // open alternation groups
    size_t i = 0;
    // A component boundary: the start of the glob or of an alternative, or right after '/'.
    auto at_boundary = [&](size_t k) {
        // A comma separates alternatives only inside a group; elsewhere it is part of a name.
        return k == 0 || g[k - 1] == '/' || g[k - 1] == '{' || (depth > 0 && g[k - 1] == ',');
    };
    auto at_end_of_component = [&](size_t k) {
        return k >= n || g[k] == '/' || (depth > 0 && (g[k] == ',' || g[k] == '}'));
    };
    while (i < n) {
        const char32_t c = g[i];
        if (c == '*') {
            size_t run = 1;
            while (i + run < n && g[i + run] == '*') ++run;
            // Two or more stars are special only as a whole component; in "a**" they act like one
            // star.
            if (run >= 2 && at_boundary(i) && at_end_of_component(i + run)) {
                if (i + run < n && g[i + run] == '/') {
                    out += "(?:.*/)?";  // "**/": zero or more leading components
                    i += run + 1;
                } else {
                    out += ".*";
                    i += run;
                }
            } else {
                out += ".*";
                i += run;
            }
        } else if (c == '?') {
            out += ".";
            ++i;
        } else if (c == '[') {
            size_t k = i + 1;
            bool negated = false;
            if (k < n && (g[k] == '!' || g[k] == '^')) {
                negated = true;
                ++k;
            }
            std::string cls = negated ? "[^" : "[";
            bool first = true;
            bool closed = false;
            while (k < n) {
                char32_t a = g[k];
                // A ']' in first place, even after the negation sign, is an ordinary member, so
                // "[]a]" holds ']' and 'a', and "[]" is unclosed.
                if (a == ']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                // A '-' just before the closing bracket is no range: "[a-]" holds 'a' and '-'.
                if (k + 2 < n && g[k + 1] == '-' && g[k + 2] != ']') {
                    const char32_t b = g[k + 2];
                    if (a > b) {
                        return fail(
                            fmt::format("invalid range; '{}' > '{}'", describe(a), describe(b)));
                    }
                    append_literal(cls, a);
                    cls += '-';
                    append_literal(cls, b);
                    k += 3;
                } else {
                    append_literal(cls, a);
                    ++k;
                }
            }
            if (!closed) return fail("unclosed character class; missing ']'");
            cls += ']';
            out += cls;
            i = k + 1;
        } else if (c == '{') {
            out += "(?:";
            ++depth;
            ++i;
        } else if (c == ',' && depth > 0) {
            out += '|';
            ++i;
        } else if (c == '}' && depth > 0) {
            // A '}' with no open group falls through to the literal case, whereas a '{' left open
            // is an error.
            out += ')';
            --depth;
            ++i;
        } else {
            append_literal(out, c);
            ++i;
        }
    }
    if (depth > 0) return fail("unclosed alternate group; missing '}'");
    out += '$';
    return out;
}

Result<std::string> compile_glob(std::string_view glob) {
    auto regex = glob_to_regex(glob);
    if (!regex) return regex;
    // Compiled just to find errors, such as going over the memory budget; the caller gets the text
    // back, not the compiled form.
    RE2 re(*regex, glob_options());
    if (!re.ok()) return fail(re.error());
    return regex;
}

std::string glob_set_error(const std::string& engine_text) {
    return fmt::format("glob set build failed: {}", engine_text);
}

// Defined here because the header only declares RE2, and destroying the unique_ptr needs the
// complete type.
GlobSet::GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;
GlobSet::~GlobSet() = default;

Result<GlobSet> GlobSet::build(const std::vector<std::string>& regexes) {
    std::string all;
    for (const auto& r : regexes) {
        if (!all.empty()) all += '|';
        all += "(?:" + r + ")";
    }
    GlobSet set;
    // With no globs the expression is ^$, which matches just an empty path; an empty expression
    // would match everything.
    set.re_ = std::make_unique<RE2>(all.empty() ? std::string("^$") : all, glob_options());
    if (!set.re_->ok()) return fail(set.re_->error());
    return set;
}

bool GlobSet::matches(std::string_view path) const {
    // A partial match is enough because glob_to_regex anchors each expression at both ends. A
    // default-built set has no expression and matches nothing.
    return re_ && RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), *re_);
}

}  // namespace tavro::search
