// Fuzz target of the search module's own languages: ignore files (.gitignore syntax), the glob
// translator and the fuzzy query parser. The first byte picks one; each asserts properties
// that hold for any input, beyond not crashing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "fuzz_input.hpp"
#include "modules/search/fuzzy.hpp"
#include "modules/search/glob.hpp"
#include "modules/search/ignore.hpp"

namespace {

using namespace tavro::search;
using tavro::fuzz::Input;

// The failed property's line goes to stderr beside the crash input.
#define check(ok) \
    ((ok) ? void() : (std::fprintf(stderr, "property at line %d\n", __LINE__), std::abort()))

std::string_view next_piece(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    const std::string_view piece = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return piece;
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name that is a literal line of its own: no wildcard, escape, slash, blank or marker.
bool plain_name(std::string_view name) {
    if (name.empty() || name[0] == '#' || name[0] == '!') return false;
    for (char c : name) {
        if (std::string_view("*?[\\/ \t\r\n").find(c) != std::string_view::npos) return false;
    }
    return true;
}

// Ignore file, then paths, NUL-separated. The last matching line decides, whatever came before.
void ignore_file(std::string_view rest) {
    const std::string contents(next_piece(rest));
    const auto file = IgnoreFile::parse(contents);
    // A line is one rule, or two for "a**/b" (see IgnoreFile::parse).
    check(file->size() <=
          2 * (static_cast<size_t>(std::count(contents.begin(), contents.end(), '\n')) + 1));
    while (!rest.empty()) {
        std::string_view path = next_piece(rest);
        const bool is_dir = !path.empty() && (path[0] & 1);
        const std::string_view name = last_component(path);
        const IgnoreMatch before = file->match(path, name, is_dir);
        if (name.empty()) continue;
        check(IgnoreFile::parse(contents + "\n*")->match(path, name, is_dir) ==
              IgnoreMatch::Ignore);
        check(IgnoreFile::parse(contents + "\n!*")->match(path, name, is_dir) ==
              IgnoreMatch::Whitelist);
        // A folder-only line leaves files alone.
        check(IgnoreFile::parse(contents + "\n*/")->match(path, name, is_dir) ==
              (is_dir ? IgnoreMatch::Ignore : before));
        if (plain_name(name)) {
            const std::string n(name);
            check(IgnoreFile::parse(contents + "\n" + n)->match(path, name, is_dir) ==
                  IgnoreMatch::Ignore);
            check(IgnoreFile::parse(contents + "\n!" + n)->match(path, name, is_dir) ==
                  IgnoreMatch::Whitelist);
            // Anchored to the file's folder: only a path at its top.
            const bool top = path == name;
            check(IgnoreFile::parse(contents + "\n/" + n)->match(path, name, is_dir) ==
                  (top ? IgnoreMatch::Ignore : before));
            // Every character escaped is the same name.
            std::string escaped;
            for (char c : n) escaped += std::string("\\") + c;
            check(IgnoreFile::parse(contents + "\n" + escaped)->match(path, name, is_dir) ==
                  IgnoreMatch::Ignore);
        }
    }
}

// A component glob of escaped bytes matches those bytes alone.
void component_glob(std::string_view bytes) {
    std::string text(bytes.substr(0, bytes.find('/')));
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    std::string escaped;
    for (char c : text) escaped += std::string("\\") + c;
    ComponentGlob g;
    check(g.compile(escaped));
    check(g.match(text));
    check(!g.match(text + "x"));
    ComponentGlob star;
    check(star.compile("*"));
    check(star.match(text));
    ComponentGlob any;
    if (any.compile(bytes)) (void)any.match(text);
}

// Globs: every translation compiles, and a glob with its special characters bracketed matches
// its own text and nothing longer.
void glob(std::string_view rest) {
    const std::string pattern(next_piece(rest));
    const std::string path(rest);
    if (auto re = glob_to_regex(pattern)) {
        auto compiled = compile_glob(pattern);
        check(compiled.ok());
        auto set = GlobSet::build({*re});
        check(set.ok());
        (void)set->matches(path);
    }
    const std::string text = tavro::text::utf8_lossy(path);
    std::string literal;
    for (char c : text) {
        if (std::string_view("*?[{").find(c) != std::string_view::npos)
            literal += std::string("[") + c + "]";
        else
            literal += c;
    }
    auto re = glob_to_regex(literal);
    check(re.ok());
    auto set = GlobSet::build({*re});
    check(set.ok());
    check(set->matches(text));
    check(!set->matches(text + "x"));
    auto everything = GlobSet::build({*glob_to_regex("**")});
    check(everything->matches(text));
}

// Fuzzy queries: both scorers agree, a match has every required character, and a query typed
// further only narrows what matched.
void fuzzy(std::string_view rest) {
    const std::string_view query = next_piece(rest);
    const std::string_view more = next_piece(rest);
    const std::string_view text = rest;
    const auto p = FuzzyPattern::parse(query);
    for (const auto& t : p.terms()) check(!t.chars.empty());
    FuzzyPattern::Scratch fast, general;
    general.general_only = true;
    const auto a = p.score(text, fast);
    const auto b = p.score(text, general);
    check(a.has_value() == b.has_value());
    check(!a || *a == *b);
    if (a) check((p.required_chars() & ~char_mask(text)) == 0);
    const auto longer = FuzzyPattern::parse(std::string(query) + std::string(more));
    if (longer.narrows(p) && longer.score(text, fast)) check(a.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.byte();
    const std::string_view rest = in.rest();
    switch (mode % 4) {
        case 0:
            ignore_file(rest);
            break;
        case 1:
            component_glob(rest);
            break;
        case 2:
            glob(rest);
            break;
        default:
            fuzzy(rest);
            break;
    }
    return 0;
}
