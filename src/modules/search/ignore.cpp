/*
 * Reads ignore files and git's exclude settings and decides from them whether a path below a root
 * is ignored. The text of an ignore file becomes a list of patterns, indexed by kind, and the
 * latest matching line gives the file's answer. Nodes hold such files as ordered sources, nearest
 * first, and the first source with an opinion decides. IgnoreRules builds a node for what lies
 * above the root; entering a folder then yields either the same node or an extended copy. Folders
 * must therefore be entered from the root down, each with its parent's node. Where a DepLog is
 * given, file reads go through it.
 */
#include "modules/search/ignore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/text.hpp"
#include "modules/search/deps.hpp"
#include "modules/search/read_file.hpp"

namespace tavro::search {

namespace stdfs = std::filesystem;

namespace {

// Ignore files and configuration are small; anything larger is not a real ignore file.
constexpr size_t kIgnoreFileLimit = 16u << 20;

// A set of byte values is 256 bits in four words, so `c` must be below 256. For 'a' (97) that is
// word 1, bit 33.
void set_bit(std::array<uint64_t, 4>& set, unsigned c) {
    set[c >> 6] |= uint64_t{1} << (c & 63);
}
bool has_bit(const std::array<uint64_t, 4>& set, unsigned c) {
    return (set[c >> 6] >> (c & 63)) & 1;
}

// git's white space (its isspace): no form feed or vertical tab.
bool is_git_space(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_upper(unsigned c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(unsigned c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(unsigned c) {
    return c >= '0' && c <= '9';
}
bool is_alpha(unsigned c) {
    return is_upper(c) || is_lower(c);
}
bool is_print(unsigned c) {
    // Plain ASCII comparisons, here and in the tests above, keep the result independent of the
    // process locale.
    return c >= 0x20 && c <= 0x7e;
}

// Adds the members of a named class ("[:alpha:]"); false for an unknown name.
bool add_named_class(std::array<uint64_t, 4>& set, std::string_view name) {
    // Stays null when no name below fits, which the caller turns into a pattern that never
    // matches.
    bool (*test)(unsigned) = nullptr;
    if (name == "alnum")
        test = [](unsigned c) { return is_alpha(c) || is_digit(c); };
    else if (name == "alpha")
        test = [](unsigned c) { return is_alpha(c); };
    else if (name == "blank")
        test = [](unsigned c) { return c == ' ' || c == '\t'; };
    else if (name == "cntrl")
        test = [](unsigned c) { return c < 0x20 || c == 0x7f; };
    else if (name == "digit")
        test = [](unsigned c) { return is_digit(c); };
    else if (name == "graph")
        test = [](unsigned c) { return is_print(c) && !is_git_space(c); };
    else if (name == "lower")
        test = [](unsigned c) { return is_lower(c); };
    else if (name == "print")
        test = [](unsigned c) { return is_print(c); };
    else if (name == "punct")
        test = [](unsigned c) {
            return is_print(c) && !is_git_space(c) && !is_alpha(c) && !is_digit(c);
        };
    else if (name == "space")
        test = [](unsigned c) { return is_git_space(c); };
    else if (name == "upper")
        test = [](unsigned c) { return is_upper(c); };
    else if (name == "xdigit")
        test = [](unsigned c) { return is_digit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f'); };
    if (!test) return false;
    // Named classes hold ASCII only; a byte from 128 up gets into a set through a literal, a range
    // or negation.
    for (unsigned c = 0; c < 128; ++c)
        if (test(c)) set_bit(set, c);
    return true;
}

// The backslash counts as well: text with an escape must be decoded by the glob compiler and can't
// be compared byte for byte.
bool has_wildcard(std::string_view s) {
    return s.find_first_of("*?[\\") != std::string_view::npos;
}

// Drops trailing blanks unless a backslash escapes them.
std::string_view trim_trailing_spaces(std::string_view line) {
    // Start of the current run of unescaped spaces, or npos when the last character seen was
    // something else. Only spaces are trimmed; a tab ends the run like any other character.
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            cut = std::string_view::npos;
            // Steps over the escaped character, so an escaped space never starts a run: `a\`
            // followed by two spaces keeps the first space and loses the second.
            if (i + 1 < line.size()) ++i;
        } else if (c == ' ') {
            if (cut == std::string_view::npos) cut = i;
        } else {
            cut = std::string_view::npos;
        }
    }
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

// Purely lexical, so both paths must be in the same resolved form. The same folder gives ""
// instead of ".", and "/p/a/b" against "/p" gives "a/b".
std::string relative_text(const stdfs::path& path, const stdfs::path& base) {
    const stdfs::path rel = path.lexically_relative(base);
    std::string s = rel.generic_string();
    return s == "." ? "" : s;
}

// Uses lstat, so a link counts as existing even when its target is missing.
bool exists_at(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Reads the bracket expression whose '[' stands just before `i`, as git reads it, handing each
// member on: a byte, a range (`lo`, `hi`) or a named class. Answers the index of its ']', or
// npos when it never closes or `named` refuses the class.
template <class Byte, class Range, class Named>
size_t scan_bracket(std::string_view pat, size_t i, bool& negated, Byte&& byte, Range&& range,
                    Named&& named) {
    const size_t n = pat.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(pat[k]); };
    negated = i < n && (pat[i] == '!' || pat[i] == '^');
    if (negated) ++i;
    if (i >= n) return std::string_view::npos;
    // The last plain member, which a following '-' would take as the low end of a range; 0 means
    // there is none.
    unsigned prev = 0;
    // The first member is taken without testing for ']', so a ']' standing first is an ordinary
    // member: "[]a]" holds ']' and 'a'.
    unsigned ch = at(i);
    for (;;) {
        if (ch == '\\') {
            if (++i >= n) return std::string_view::npos;
            ch = at(i);
            byte(ch);
        } else if (ch == '-' && prev != 0 && i + 1 < n && pat[i + 1] != ']') {
            ch = at(++i);
            if (ch == '\\') {
                if (++i >= n) return std::string_view::npos;
                ch = at(i);
            }
            range(prev, ch);
            // Clears the low end, so a range can't be continued: "[a-c-e]" holds a to c, '-' and
            // 'e'. The low end was already handed on as a single byte before the '-' was seen.
            ch = 0;
        } else if (ch == '[' && i + 1 < n && pat[i + 1] == ':') {
            const size_t s = i + 2;
            size_t j = s;
            while (j < n && pat[j] != ']') ++j;
            if (j >= n) return std::string_view::npos;
            // For "[:]" the search stops at `s` itself, and the ':' before it is the opening one;
            // the length test keeps that from passing as a closing ":]".
            if (j < s + 1 || pat[j - 1] != ':') {
                // `i` stays on the '[', so the ':' and what follows are then read as ordinary
                // members.
                byte('[');  // no ":]": an ordinary '[' member
            } else {
                if (!named(pat.substr(s, j - s - 1))) return std::string_view::npos;
                i = j;
                ch = 0;
            }
        } else {
            byte(ch);
        }
        prev = ch;
        // The terminator is tested only after a member has been consumed, which is why an empty
        // bracket can't occur and "[]" counts as never closing.
        if (++i >= n) return std::string_view::npos;
        ch = at(i);
        if (ch == ']') return i;
    }
}

// Matches `len` items against a pattern of `n`, where `star(p)` says the pattern's item p stands
// for any run of items and `one(p, t)` whether it matches item t. Greedy, going back only to the
// latest star: with one kind of variable-length wildcard that is enough, and it keeps hostile
// patterns polynomial.
template <class Star, class One>
bool star_match(size_t n, size_t len, Star star, One one) {
    size_t p = 0, t = 0;
    // `star_p` is the latest star and `star_t` the first item after the run it currently covers.
    // SIZE_MAX means no star has been seen, so a mismatch is final.
    size_t star_p = SIZE_MAX, star_t = 0;
    while (t < len) {
        if (p < n && star(p)) {
            // The star first stands for nothing; it grows only when what follows it fails to
            // match.
            star_p = p++;
            star_t = t;
            continue;
        }
        if (p < n && one(p, t)) {
            ++p;
            ++t;
            continue;
        }
        if (star_p == SIZE_MAX) return false;
        // Lets the latest star swallow one more item and retries from there. "*ab" on "aab"
        // matches 'a', fails on 'b' against the second 'a', then restarts with the star covering
        // one item and succeeds.
        p = star_p + 1;
        t = ++star_t;
    }
    while (p < n && star(p)) ++p;
    // All items are used up here, so whatever pattern is left must have been stars, which can
    // stand for nothing.
    return p == n;
}

}  // namespace

// ---- ComponentGlob -------------------------------------------------------------------------

bool ComponentGlob::compile(std::string_view pat) {
    // Turns one path component into tokens that each match one byte, apart from the star. On false
    // the tokens may be half built, so callers drop the pattern.
    tokens_.clear();
    classes_.clear();
    const size_t n = pat.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(pat[i]); };
    size_t i = 0;
    while (i < n) {
        const unsigned char c = at(i);
        if (c == '*') {
            // Adjacent stars are merged into one: within a component "a**b" means the same as
            // "a*b", and matching has fewer stars to try.
            if (tokens_.empty() || tokens_.back().kind != Token::Star)
                tokens_.push_back({Token::Star});
            ++i;
        } else if (c == '?') {
            tokens_.push_back({Token::Any});
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= n) return false;  // a trailing backslash never matches
            tokens_.push_back({Token::Byte, at(i + 1)});
            i += 2;
        } else if (c == '[') {
            // One bit per byte value. The set is kept apart in `classes_` and its token holds only
            // the index.
            std::array<uint64_t, 4> set{};
            bool negated = false;
            const size_t end = scan_bracket(
                pat, i + 1, negated, [&](unsigned b) { set_bit(set, b); },
                [&](unsigned lo, unsigned hi) {
                    // A reversed range such as "z-a" runs zero times and adds nothing; the bracket
                    // itself remains valid.
                    for (unsigned x = lo; x <= hi; ++x) set_bit(set, x);
                },
                [&](std::string_view name) { return add_named_class(set, name); });
            if (end == std::string_view::npos) return false;
            i = end + 1;  // past ']'
            // Flips all 256 bits, so a negated class also takes in the bytes from 128 up that it
            // doesn't name.
            if (negated)
                for (auto& w : set) w = ~w;
            tokens_.push_back({Token::Class, 0, static_cast<uint16_t>(classes_.size())});
            classes_.push_back(set);
        } else {
            tokens_.push_back({Token::Byte, c});
            ++i;
        }
    }
    return true;
}

// The whole of `text` must match, byte by byte: a '?' stands for one byte, not for one multi-byte
// UTF-8 character.
bool ComponentGlob::match(std::string_view text) const {
    return star_match(
        tokens_.size(), text.size(), [&](size_t p) { return tokens_[p].kind == Token::Star; },
        [&](size_t p, size_t t) {
            const Token& tok = tokens_[p];
            const auto c = static_cast<unsigned char>(text[t]);
            return tok.kind == Token::Any || (tok.kind == Token::Byte && tok.byte == c) ||
                   (tok.kind == Token::Class && has_bit(classes_[tok.klass], c));
        });
}

// ---- IgnoreFile ----------------------------------------------------------------------------

bool IgnoreFile::compile_path(std::string_view line, Pattern& p) {
    // Components end at a '/' outside brackets: git's brackets hold a '/' as a member (that
    // never matches, as no path component holds one).
    bool ok = true;
    // `start` is where the current component begins. The loop runs one step past the last
    // character so that the end of the line closes the final component just as a '/' does.
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        // Skips the escaped character, so that an escaped '[' doesn't open a bracket here. The
        // backslash stays in the component for its glob to decode.
        if (i < line.size() && line[i] == '\\') {
            ++i;
            continue;
        }
        if (i < line.size() && line[i] == '[') {
            bool negated = false;
            // Only the position of the closing ']' matters in this pass, so the members are
            // discarded and any class name is accepted; compiling the component rejects an unknown
            // one.
            const size_t end = scan_bracket(
                line, i + 1, negated, [](unsigned) {}, [](unsigned, unsigned) {},
                [](std::string_view) { return true; });
            if (end == std::string_view::npos) return false;  // never closes: never matches
            i = end;
            continue;
        }
        if (i < line.size() && line[i] != '/') continue;
        const std::string_view part = line.substr(start, i - start);
        ComponentGlob g;
        if (part == "**") {
            // `parts` and `double_star` run in parallel. A "**" still gets an empty glob as a
            // placeholder, so one index serves both.
            p.double_star.push_back(1);
            p.has_double_star = true;
        } else {
            p.double_star.push_back(0);
            ok = ok && g.compile(part);
        }
        p.parts.push_back(std::move(g));
        if (i >= line.size()) break;
        start = i + 1;
    }
    if (!ok) return false;
    // A trailing "/**" matches what lies inside, never the folder itself: it takes at least
    // one component.
    if (p.parts.size() > 1 && p.double_star.back()) {
        ComponentGlob any;
        any.compile("*");
        p.parts.insert(p.parts.end() - 1, std::move(any));
        p.double_star.insert(p.double_star.end() - 1, 0);
    }
    return true;
}

// Patterns are stored in line order, and their index is their priority. A line that can never
// match is left out, which doesn't change the order of the others.
std::shared_ptr<const IgnoreFile> IgnoreFile::parse(std::string_view contents) {
    auto file = std::make_shared<IgnoreFile>();
    // A UTF-8 byte order mark would otherwise become part of the first pattern.
    if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CRLF files
        // Tested before any trimming or unescaping, so only a '#' in the first column starts a
        // comment and "\#x" is a pattern for the name "#x".
        if (line.empty() || line[0] == '#') continue;
        line = trim_trailing_spaces(line);
        if (line.empty()) continue;

        Pattern p;
        // The '!' comes off before the slashes are looked at, so "!/build/" is a negated,
        // folder-only pattern anchored at the file's folder.
        if (line[0] == '!') {
            p.negated = true;
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            p.dir_only = true;
            // The trailing slash must go before the search for '/' below: "build/" then still
            // matches a folder of that name at any depth, instead of being anchored.
            line.remove_suffix(1);
        }
        if (line.empty()) continue;
        // Without a slash the pattern is tested against the entry's name alone. The two cheap
        // forms, a plain name and a star with a plain ending, are split off so that matching needs
        // no glob: "*.o" keeps just ".o".
        if (line.find('/') == std::string_view::npos) {
            if (!has_wildcard(line)) {
                p.kind = Pattern::Literal;
                p.text = line;
            } else if (line[0] == '*' && !has_wildcard(line.substr(1))) {
                p.kind = Pattern::Suffix;
                p.text = line.substr(1);
            } else {
                p.kind = Pattern::Name;
                if (!p.name_glob.compile(line)) continue;  // malformed: never matches
            }
        } else {
            p.kind = Pattern::Path;
            // The leading slash has done its work by sending the line to this branch. Paths are
            // matched without one, so it must not become an empty first component.
            if (line[0] == '/') line.remove_prefix(1);
            if (!has_wildcard(line) && line.find("//") == std::string_view::npos && !line.empty()) {
                p.kind = Pattern::PathLiteral;
                p.text = line;
                // Tells callers to work out the path relative to this file's folder; files with
                // name patterns alone are spared that.
                file->needs_path_ = true;
                file->patterns_.push_back(std::move(p));
                continue;
            }
            file->needs_path_ = true;
            // git compares the text before the first wildcard byte for byte and matches the
            // rest on its own, so a "**" right after that text spans folders as it does at a
            // component's start: "a**/b" is "ab" or "a*/**/b", "a**" is "a*" or "a*/**".
            const size_t first = line.find_first_of("*?[\\");
            size_t stars = first;
            while (stars < line.size() && line[stars] == '*') ++stars;
            if (first != std::string_view::npos && first > 0 && line[first - 1] != '/' &&
                stars - first >= 2 && (stars == line.size() || line[stars] == '/')) {
                const std::string head(line.substr(0, first));
                const std::string rest(stars == line.size() ? "" : line.substr(stars));
                for (const std::string& alt :
                     {rest.empty() ? head + "*" : head + rest.substr(1), head + "*/**" + rest}) {
                    Pattern q = p;
                    if (compile_path(alt, q)) file->patterns_.push_back(std::move(q));
                }
                continue;
            }
            if (!compile_path(line, p)) continue;
        }
        file->patterns_.push_back(std::move(p));
    }
    // Runs once all patterns are in place, as the groups refer to them by position.
    file->index();
    return file;
}

// Sorts pattern positions into groups so that a match looks only at patterns that could apply:
// exact names and paths by hash or key, endings by their last byte, the rest in `general_`.
// Positions are added in ascending order, which lets the lookups scan each group backwards and
// stop at the first hit.
void IgnoreFile::index() {
    for (uint32_t i = 0; i < patterns_.size(); ++i) {
        const Pattern& p = patterns_[i];
        switch (p.kind) {
            case Pattern::Literal:
                by_name_[p.text].push_back(i);
                break;
            case Pattern::PathLiteral:
                by_path_[p.text].push_back(i);
                break;
            case Pattern::Suffix:
                if (p.text.empty())
                    general_.push_back(i);
                else
                    by_last_byte_[static_cast<unsigned char>(p.text.back())].push_back(i);
                break;
            default:
                general_.push_back(i);
                break;
        }
    }
}

// Latest usable pattern among those sharing one literal text. Folder-only patterns are passed over
// for a non-folder, so "build" followed by "!build/" leaves a file named build ignored.
int IgnoreFile::last_applicable(const std::vector<uint32_t>& ids, bool is_dir) const {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (is_dir || !patterns_[*it].dir_only) return static_cast<int>(*it);
    return -1;
}

std::shared_ptr<const IgnoreFile> IgnoreFile::load(const stdfs::path& path, DepLog* deps,
                                                   bool follow_link) {
    auto contents = deps ? deps->read(path.string(), kIgnoreFileLimit, follow_link)
                         : read_small_file(path, kIgnoreFileLimit, follow_link);
    // A file that can't be read and one without a usable pattern both give null, so callers add no
    // source for either.
    if (!contents) return nullptr;
    auto file = parse(*contents);
    return file->size() ? file : nullptr;
}

bool IgnoreFile::match_path(const Pattern& p, const std::vector<std::string_view>& comps) {
    // Without a "**" each pattern component stands for exactly one path component, so unequal
    // counts rule out a match before any glob runs.
    if (!p.has_double_star && comps.size() != p.parts.size()) return false;
    // Over the components, "**" being the star.
    return star_match(
        p.parts.size(), comps.size(), [&](size_t pi) { return p.double_star[pi]; },
        [&](size_t pi, size_t ti) { return p.parts[pi].match(comps[ti]); });
}

IgnoreMatch IgnoreFile::match(std::string_view path, std::string_view name, bool is_dir) const {
    // The last line that matches decides: find the latest one in each group.
    int best = -1;
    // The key buffers are kept per thread, so lookups in a shared, constant object reuse their
    // memory without locking.
    if (!by_name_.empty()) {
        thread_local std::string key;
        key.assign(name);
        if (auto it = by_name_.find(key); it != by_name_.end())
            best = std::max(best, last_applicable(it->second, is_dir));
    }
    if (!by_path_.empty() && !path.empty()) {
        thread_local std::string key;
        key.assign(path);
        if (auto it = by_path_.find(key); it != by_path_.end())
            best = std::max(best, last_applicable(it->second, is_dir));
    }
    if (!name.empty()) {
        // An ending can only match a name with the same last byte. The scan goes from the latest
        // line back and stops at `best`, since an earlier line can't overrule a later one already
        // found.
        const auto& ids = by_last_byte_[static_cast<unsigned char>(name.back())];
        for (auto it = ids.rbegin(); it != ids.rend() && static_cast<int>(*it) > best; ++it) {
            const Pattern& p = patterns_[*it];
            if (p.dir_only && !is_dir) continue;
            if (name.size() >= p.text.size() && name.ends_with(p.text)) {
                best = static_cast<int>(*it);
                break;
            }
        }
    }
    thread_local std::vector<std::string_view> comps;
    // The path is split at most once per call, and only if a path pattern is reached. `comps`
    // holds views into `path`, so it is cleared before use and nothing from an earlier call is
    // read.
    bool split = false;
    for (auto it = general_.rbegin(); it != general_.rend() && static_cast<int>(*it) > best; ++it) {
        const Pattern& p = patterns_[*it];
        if (p.dir_only && !is_dir) continue;
        bool hit = false;
        if (p.kind == Pattern::Path) {
            if (!split) {
                comps.clear();
                for (size_t start = 0;;) {
                    const size_t slash = path.find('/', start);
                    comps.push_back(path.substr(start, slash - start));
                    if (slash == std::string_view::npos) break;
                    start = slash + 1;
                }
                split = true;
            }
            hit = match_path(p, comps);
        } else if (p.kind == Pattern::Suffix) {
            // Only the bare "*" gets here as a suffix; it has no last byte to be filed under.
            hit = true;  // "*"
        } else {
            hit = p.name_glob.match(name);
        }
        if (hit) {
            best = static_cast<int>(*it);
            break;
        }
    }
    // None, meaning that no line matched, is distinct from Whitelist: it lets the next source
    // decide, whereas a negated line ends the search.
    if (best < 0) return IgnoreMatch::None;
    return patterns_[best].negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
}

// ---- IgnoreNode ----------------------------------------------------------------------------

namespace {

// The first decisive answer of `sources`, in their order.
IgnoreMatch match_sources(const std::vector<IgnoreSource>& sources, std::string_view rel,
                          std::string_view name, bool is_dir) {
    // `path` may point into this buffer, so it is valid only until the next source overwrites it.
    thread_local std::string joined;
    for (const auto& s : sources) {
        std::string_view path;
        if (s.file->needs_path()) {
            if (s.outer.empty()) {
                // For a file inside the tree, cuts off its own folder: with "src/.gitignore"
                // `inner` is 4 and "src/a/b" becomes "a/b". The minimum keeps substr from throwing
                // when `rel` is shorter.
                path = rel.substr(std::min(s.inner, rel.size()));
            } else {
                // For a file above the root, puts the way down to the root in front: with the file
                // in "/p" and the root "/p/sub", "x/y" is matched as "sub/x/y".
                joined.assign(s.outer);
                joined += '/';
                joined.append(rel);
                path = joined;
            }
        }
        if (const auto m = s.file->match(path, name, is_dir); m != IgnoreMatch::None) return m;
    }
    return IgnoreMatch::None;
}

}  // namespace

IgnoreMatch IgnoreNode::match(std::string_view rel, std::string_view name, bool is_dir) const {
    // A decisive .ignore answer comes first, so a "!" line there brings back what a .gitignore
    // excludes.
    if (const auto m = match_sources(dot_ignore, rel, name, is_dir); m != IgnoreMatch::None)
        return m;
    return match_sources(git, rel, name, is_dir);
}

IgnoreMatch IgnoreNode::match_git(std::string_view rel, std::string_view name, bool is_dir) const {
    return match_sources(git, rel, name, is_dir);
}

bool IgnoreNode::has_project_rules() const {
    if (!dot_ignore.empty()) return true;
    // The user's global excludes are stored with `project` false, so on their own they don't count
    // as rules of the project.
    return std::any_of(git.begin(), git.end(), [](const IgnoreSource& s) { return s.project; });
}

// ---- git folders and configuration ---------------------------------------------------------

std::optional<GitDirs> resolve_git_dir(const stdfs::path& dot_git, DepLog* deps) {
    // Probed before the stat and whatever its outcome, so an absent .git reaches the log too.
    if (deps) deps->probe(dot_git.string());
    struct stat st {};
    if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
    GitDirs dirs;
    if (S_ISDIR(st.st_mode)) {
        dirs.git_dir = dot_git;
    } else if (S_ISREG(st.st_mode)) {
        // A linked worktree or a submodule has a small file here, "gitdir: <path>", with a
        // relative path counted from the folder that holds it.
        auto text = deps ? deps->read(dot_git.string(), 4096) : read_small_file(dot_git, 4096);
        if (!text || !text->starts_with("gitdir:")) return std::nullopt;
        std::string_view v = std::string_view(*text).substr(7);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && is_git_space(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
        stdfs::path p(std::string{v});
        dirs.git_dir = p.is_absolute() ? p : dot_git.parent_path() / p;
    } else {
        return std::nullopt;
    }
    // A linked worktree has its own git folder but shares `config` and `info/exclude` with the
    // main one, which its "commondir" file names relative to `git_dir`. Without that file both are
    // the same folder.
    dirs.common_dir = dirs.git_dir;
    const stdfs::path commondir = dirs.git_dir / "commondir";
    if (auto common =
            deps ? deps->read(commondir.string(), 4096) : read_small_file(commondir, 4096)) {
        std::string_view v = *common;
        while (!v.empty() && is_git_space(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
        if (!v.empty()) {
            stdfs::path p(std::string{v});
            dirs.common_dir = p.is_absolute() ? p : dirs.git_dir / p;
        }
    }
    return dirs;
}

// Extracts `core.excludesFile` from the text of a git configuration file. A later setting replaces
// an earlier one; nullopt means none was found, while an empty string means it was set to nothing.
std::optional<std::string> config_excludes_file(std::string_view config) {
    std::optional<std::string> found;
    std::string section;
    while (!config.empty()) {
        const size_t end = config.find('\n');
        std::string_view line = config.substr(0, end);
        config = end == std::string_view::npos ? std::string_view{} : config.substr(end + 1);
        auto skip_blanks = [&] {
            while (!line.empty() && is_git_space(static_cast<unsigned char>(line.front())))
                line.remove_prefix(1);
        };
        skip_blanks();
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            std::string_view head = line.substr(1, close - 1);
            // [core] is the section; [core "x"] or [core.x] name subsections.
            section = text::ascii_lower(head);
            // The rest of the line is read on, as a setting may follow its section header
            // directly: "[core] excludesFile = x".
            line.remove_prefix(close + 1);
            skip_blanks();
        }
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        size_t k = 0;
        std::string key;
        while (k < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[k])) || line[k] == '-')) {
            key.push_back(text::ascii_lower(line[k]));
            ++k;
        }
        // Section and key were lowercased, as git ignores their case. A subsection header keeps
        // its extra text in `section` and so fails this comparison.
        if (section != "core" || key != "excludesfile") continue;
        line.remove_prefix(k);
        skip_blanks();
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        skip_blanks();
        std::string value;
        bool quoted = false;
        size_t keep = 0;  // length of the value without unquoted trailing blanks
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                // Blanks before an opening quote lie inside the value and must be kept. For `a "b
                // "  # c` this leads to "a b ": the quoted blank stays, and the two before the '#'
                // are cut.
                keep = value.size();
                continue;
            }
            if (!quoted && (c == '#' || c == ';')) break;
            if (c == '\\' && i + 1 < line.size()) {
                const char e = line[++i];
                value.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
                keep = value.size();
                continue;
            }
            value.push_back(c);
            if (quoted || !is_git_space(static_cast<unsigned char>(c))) keep = value.size();
        }
        value.resize(keep);
        if (value.starts_with("~/")) value = env_or_empty("HOME") + value.substr(1);
        // Stored even when empty, since an empty value has to override a path set earlier.
        found = value;
    }
    return found;
}

// Finds the user's excludes file by reading the configuration from the widest scope to the
// narrowest: system, user, repository. Each file that sets the value overrides those before it, so
// the order of the `consider` calls is the precedence.
std::optional<stdfs::path> global_excludes_file(const std::optional<GitDirs>& repo,
                                                const stdfs::path& repo_top, DepLog* deps) {
    std::optional<std::string> value;
    auto consider = [&](const stdfs::path& file) {
        if (file.empty()) return;
        if (auto text = deps ? deps->read(file.string(), kIgnoreFileLimit)
                             : read_small_file(file, kIgnoreFileLimit))
            if (auto v = config_excludes_file(*text)) value = std::move(v);
    };
    const std::string nosystem = env_or_empty("GIT_CONFIG_NOSYSTEM");
    if (nosystem.empty() || nosystem == "0" || nosystem == "false") consider("/etc/gitconfig");
    const std::string home = env_or_empty("HOME");
    const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
    // When set, this variable replaces both user files; set to nothing, it leaves neither, because
    // `consider` skips an empty path.
    if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
        consider(global);
    } else {
        consider(!xdg.empty()   ? stdfs::path(xdg) / "git/config"
                 : home.empty() ? stdfs::path()
                                : stdfs::path(home) / ".config/git/config");
        if (!home.empty()) consider(stdfs::path(home) / ".gitconfig");
    }
    if (repo) consider(repo->common_dir / "config");
    if (value) {
        // An explicitly empty setting turns the global excludes off and must not fall through to
        // the default location below.
        if (value->empty()) return std::nullopt;
        stdfs::path p(*value);
        return p.is_absolute() ? p : repo_top / p;
    }
    if (!xdg.empty()) return stdfs::path(xdg) / "git/ignore";
    if (!home.empty()) return stdfs::path(home) / ".config/git/ignore";
    return std::nullopt;
}

// ---- IgnoreRules ---------------------------------------------------------------------------

IgnoreRules::IgnoreRules(const stdfs::path& root, DepLog* deps) : root_(root), deps_(deps) {
    auto node = std::make_shared<IgnoreNode>();
    std::error_code ec;
    stdfs::path real = stdfs::canonical(root, ec);
    // When the root can't be resolved, a lexical form stands in, so that the walk up through its
    // parents still works.
    if (ec) real = stdfs::absolute(root, ec).lexically_normal();

    std::vector<stdfs::path> ancestors;
    for (stdfs::path p = real.parent_path(); !p.empty(); p = p.parent_path()) {
        ancestors.push_back(p);
        // The filesystem root is its own parent, so without this test the loop wouldn't end.
        if (p == p.parent_path()) break;
    }
    auto has_git = [&](const stdfs::path& dir) {
        const std::string p = (dir / ".git").string();
        if (deps_) deps_->probe(p);
        return exists_at(p);
    };
    std::optional<stdfs::path> top;
    // A root with its own .git starts a repository, so no .gitignore above it applies and `top`
    // stays empty. Otherwise the nearest enclosing repository is used.
    if (!has_git(real)) {
        for (const auto& a : ancestors) {
            if (has_git(a)) {
                top = a;
                break;
            }
        }
    }
    // Ancestors run from the nearest upwards, which gives the sources their precedence. A .ignore
    // counts up to the filesystem root, with or without a repository.
    for (const auto& a : ancestors)
        if (auto f = IgnoreFile::load(a / ".ignore", deps_))
            node->dot_ignore.push_back({f, relative_text(real, a)});
    if (top) {
        node->in_repo = true;
        // The order of insertion is git's precedence: .gitignore files from the nearest folder up
        // to the top of the repository, then `info/exclude`, then the user's global file.
        for (const auto& a : ancestors) {
            if (auto f = IgnoreFile::load(a / ".gitignore", deps_, false))
                node->git.push_back({f, relative_text(real, a)});
            if (a == *top) break;
        }
        const std::string outer = relative_text(real, *top);
        const auto dirs = resolve_git_dir(*top / ".git", deps_);
        if (dirs)
            if (auto f = IgnoreFile::load(dirs->common_dir / "info/exclude", deps_))
                node->git.push_back({f, outer});
        if (auto f = global_for_repo(*top, *top / ".git", deps_))
            node->git.push_back({f, outer, 0, false});
    }
    above_root_ = std::move(node);
}

std::shared_ptr<const IgnoreFile> IgnoreRules::global_for_repo(const stdfs::path& repo_top,
                                                               const stdfs::path& git_path,
                                                               DepLog* deps) const {
    const auto dirs = resolve_git_dir(git_path, deps);
    const auto path = global_excludes_file(dirs, repo_top, deps);
    if (!path) return nullptr;
    // Held during the load too, so threads entering repositories at the same time parse a shared
    // excludes file once.
    std::lock_guard lock(mu_);
    auto it = globals_.find(path->string());
    if (it == globals_.end()) {
        // A null result is cached as well, so a missing file isn't looked for again. On a cache
        // hit with a log, the file is still read through that log and the text dropped, so that
        // this log gets the read too.
        it = globals_.emplace(path->string(), IgnoreFile::load(*path, deps)).first;
    } else if (deps) {
        (void)deps->read(path->string(), kIgnoreFileLimit);
    }
    return it->second;
}

IgnoreNodePtr IgnoreRules::enter(const IgnoreNodePtr& parent, const std::string& dir_path,
                                 std::string_view dir_rel, bool has_dot_ignore, bool has_gitignore,
                                 bool has_git, DepLog* deps) const {
    if (!deps) deps = deps_;
    // Sharing the parent's node spares a copy for folders that add no rules. The next test does
    // the same for a .gitignore outside any repository, where it has no effect.
    if (!has_dot_ignore && !has_gitignore && !has_git) return parent;
    if (!has_dot_ignore && !has_git && !parent->in_repo) return parent;
    // Works on a copy: the parent's node is constant and may be in use for sibling folders. The
    // parsed files are shared, not copied.
    auto node = std::make_shared<IgnoreNode>(*parent);
    // Length of the folder's path below the root plus its slash, which is what matching cuts from
    // the front of `rel`; 0 for the root itself.
    const size_t inner = dir_rel.empty() ? 0 : dir_rel.size() + 1;
    const stdfs::path dir(dir_path);
    if (has_dot_ignore)
        if (auto f = IgnoreFile::load(dir / ".ignore", deps))
            node->dot_ignore.insert(node->dot_ignore.begin(), IgnoreSource{f, "", inner});
    if (has_git) {
        // A nested repository starts afresh: the outer one's git rules end here, while inherited
        // .ignore sources stay in force.
        node->git.clear();
        node->in_repo = true;
        if (has_gitignore)
            if (auto f = IgnoreFile::load(dir / ".gitignore", deps, false))
                node->git.push_back({f, "", inner});
        if (const auto dirs = resolve_git_dir(dir / ".git", deps))
            if (auto f = IgnoreFile::load(dirs->common_dir / "info/exclude", deps))
                node->git.push_back({f, "", inner});
        if (auto f = global_for_repo(dir, dir / ".git", deps))
            node->git.push_back({f, "", inner, false});
    } else if (has_gitignore && node->in_repo) {
        // Goes to the front, because the deepest .gitignore must be asked before those of its
        // parents.
        if (auto f = IgnoreFile::load(dir / ".gitignore", deps, false))
            node->git.insert(node->git.begin(), IgnoreSource{f, "", inner});
    }
    return node;
}

// Checks one path without a walk by following it down from the root. Each folder on the way is
// tested before it is entered, so an ignored folder settles the answer and a "!" line below it
// can't bring the entry back.
bool IgnoreRules::is_ignored(std::string_view rel, bool is_dir) const {
    auto enter_dir = [&](const IgnoreNodePtr& parent, std::string_view dir_rel) {
        std::string path = root_.string();
        if (!dir_rel.empty()) {
            if (path.empty() || path.back() != '/') path += '/';
            path.append(dir_rel);
        }
        return enter(parent, path, dir_rel, exists_at(path + "/.ignore"),
                     exists_at(path + "/.gitignore"), exists_at(path + "/.git"));
    };
    IgnoreNodePtr node = enter_dir(above_root_, "");
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        const bool last = slash == std::string_view::npos;
        // For "a/b/c" the rounds test "a", "a/b" and "a/b/c", with `name` being the last component
        // of each.
        const std::string_view entry = last ? rel : rel.substr(0, slash);
        const std::string_view name = entry.substr(start);
        // What lies before the last component has to be a folder, whatever `is_dir` says about the
        // entry itself.
        if (node->match(entry, name, last ? is_dir : true) == IgnoreMatch::Ignore) return true;
        if (last) return false;
        node = enter_dir(node, entry);
        start = slash + 1;
    }
}

std::optional<std::vector<bool>> git_ignored_entries(const stdfs::path& folder,
                                                     const std::vector<ListedEntry>& entries) {
    std::error_code ec;
    const stdfs::path real = stdfs::canonical(folder, ec);
    if (ec) return std::nullopt;
    stdfs::path top = real;
    while (!exists_at((top / ".git").string())) {
        if (top == top.parent_path()) return std::nullopt;
        top = top.parent_path();
    }
    const std::string dir_rel = relative_text(real, top);
    const IgnoreRules rules(top);
    // The top is entered as a repository, which loads its .gitignore, `info/exclude` and the
    // global excludes. .ignore files are reported as absent, and only `match_git` is asked below,
    // so those above the top don't count either.
    IgnoreNodePtr node = rules.enter(rules.above_root(), top.string(), "", false,
                                     exists_at((top / ".gitignore").string()), true);
    // The folders on the way down: below an ignored one everything is ignored.
    for (size_t start = 0; start < dir_rel.size();) {
        // npos is larger than any size, so the minimum makes the last component end at the end of
        // the text.
        const size_t end = std::min(dir_rel.find('/', start), dir_rel.size());
        const std::string_view sub = std::string_view(dir_rel).substr(0, end);
        const std::string_view name = sub.substr(start);
        if (name == ".git") return std::nullopt;
        if (node->match_git(sub, name, true) == IgnoreMatch::Ignore)
            return std::vector<bool>(entries.size(), true);
        const std::string path = (top / std::string(sub)).string();
        // No .git needs looking for here: `top` was the first folder holding one on the way up
        // from `real`, so the folders in between have none.
        node = rules.enter(node, path, sub, false, exists_at(path + "/.gitignore"), false);
        start = end + 1;
    }
    std::vector<bool> out(entries.size(), false);
    std::string rel;
    for (size_t i = 0; i < entries.size(); ++i) {
        rel.assign(dir_rel);
        if (!rel.empty()) rel += '/';
        rel.append(entries[i].name);
        // Names are matched with the path from the top of the repository, since the sources'
        // offsets are counted from there.
        out[i] = node->match_git(rel, entries[i].name, entries[i].is_dir) == IgnoreMatch::Ignore;
    }
    return out;
}

}  // namespace tavro::search
