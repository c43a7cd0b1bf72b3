#include "modules/search/line_matcher.hpp"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "modules/search/literal_scan.hpp"
#include "modules/search/word_bounds.hpp"

namespace tavro::search {

namespace {

// RE2 has one memory budget: two thirds for the program, the rest for the lazy automata.
// This keeps the program limit at 100 MiB.
constexpr int64_t kRegexMaxMem = 150ll << 20;
constexpr int kNestLimit = 250;
// Literals shorter than this find too many candidate lines to be worth a first pass.
constexpr int kMinLiteral = 3;
constexpr size_t kMaxLiterals = 8;

// Groups nested deeper than the limit are refused, as the engine would refuse much deeper
// ones with its own message.
bool nested_too_deeply(std::string_view p) {
    int depth = 0;
    bool in_class = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            continue;
        }
        if (c == '[') {
            in_class = true;
            if (i + 1 < p.size() && p[i + 1] == '^') ++i;
            if (i + 1 < p.size() && p[i + 1] == ']') ++i;
        } else if (c == '(') {
            if (++depth > kNestLimit) return true;
        } else if (c == ')') {
            depth = std::max(0, depth - 1);
        }
    }
    return false;
}

RE2::Options regex_options(bool case_insensitive) {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_case_sensitive(!case_insensitive);
    o.set_never_nl(true);
    o.set_log_errors(false);
    o.set_max_mem(kRegexMaxMem);
    return o;
}

}  // namespace

struct LineMatcher::Shared {
    std::string pattern;
    RE2::Options options;
    std::vector<std::string> required;
    std::vector<internal::Literal> literals;
    // Case-insensitive with a 'k' or an 's' in a literal: the Kelvin sign and the long s fold
    // to those letters, which the ASCII scan cannot see.
    bool fold_hazard = false;
    // With word bounds: the loose pattern, and per bound its group's number and whether it is
    // a \B.
    std::string loose;
    std::vector<std::pair<int, bool>> bounds;
    int groups = 0;
};
LineMatcher::LineMatcher() = default;
LineMatcher::LineMatcher(LineMatcher&&) noexcept = default;
LineMatcher& LineMatcher::operator=(LineMatcher&&) noexcept = default;
LineMatcher::~LineMatcher() = default;

Result<LineMatcher> LineMatcher::compile(const std::string& pattern, bool case_insensitive) {
    if (pattern.find('\n') != std::string::npos)
        return fail("the pattern contains a line feed, and matches never span lines");
    if (nested_too_deeply(pattern)) return fail("expression nested too deeply");
    auto shared = std::make_shared<Shared>();
    // '^' and '$' match at every line's start and end.
    shared->pattern = "(?m)" + pattern;
    shared->options = regex_options(case_insensitive);
    LineMatcher m;
    m.re_ = std::make_unique<RE2>(shared->pattern, shared->options);
    if (!m.re_->ok()) {
        // The error names the user's text, not the line-mode prefix.
        RE2 plain(pattern, shared->options);
        return fail(plain.ok() ? m.re_->error() : plain.error());
    }
    if (auto loose = internal::loosen_word_bounds(pattern)) {
        shared->loose = "(?m)" + loose->pattern;
        m.loose_ = std::make_unique<RE2>(shared->loose, shared->options);
        if (!m.loose_->ok()) return fail(m.loose_->error());
        const auto& named = m.loose_->NamedCapturingGroups();
        for (size_t i = 0; i < loose->negated.size(); ++i) {
            const auto it = named.find(fmt::format("{}{}", internal::kBoundGroup, i));
            if (it == named.end()) return fail("word boundary not found in the pattern");
            shared->bounds.emplace_back(it->second, loose->negated[i]);
        }
        shared->groups = m.loose_->NumberOfCapturingGroups();
    }

    re2::FilteredRE2 filter(kMinLiteral);
    int id = 0;
    if (filter.Add(shared->pattern, shared->options, &id) == RE2::NoError) {
        std::vector<std::string> atoms;
        filter.Compile(&atoms);
        std::vector<int> potential;
        filter.AllPotentials({}, &potential);
        const bool unfiltered = !potential.empty();
        bool usable = !unfiltered && !atoms.empty() && atoms.size() <= kMaxLiterals;
        for (const auto& a : atoms)
            for (char c : a) usable = usable && static_cast<unsigned char>(c) < 0x80;
        if (usable) {
            shared->required = atoms;
            for (const auto& a : atoms) {
                shared->literals.push_back(internal::make_literal(a));
                if (case_insensitive && a.find_first_of("ks") != std::string::npos)
                    shared->fold_hazard = true;
            }
        }
    }
    m.shared_ = std::move(shared);
    return m;
}

LineMatcher LineMatcher::clone() const {
    LineMatcher m;
    m.shared_ = shared_;
    m.re_ = std::make_unique<RE2>(shared_->pattern, shared_->options);
    if (loose_) m.loose_ = std::make_unique<RE2>(shared_->loose, shared_->options);
    return m;
}

// A line the candidate search found: with word bounds, a line of ASCII alone is judged by the
// engine's own bounds (the same there), any other by Unicode's.
bool LineMatcher::accept(std::string_view line) const {
    const re2::StringPiece piece(line.data(), line.size());
    if (!loose_) return RE2::PartialMatch(piece, *re_);
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? RE2::PartialMatch(piece, *re_) : unicode_match(line);
}

// The loose pattern's matches, leftmost first, until one whose bounds all hold.
bool LineMatcher::unicode_match(std::string_view line) const {
    const re2::StringPiece text(line.data(), line.size());
    std::vector<re2::StringPiece> groups(static_cast<size_t>(shared_->groups) + 1);
    size_t pos = 0;
    while (pos <= line.size()) {
        if (!loose_->Match(text, pos, line.size(), RE2::UNANCHORED, groups.data(),
                           static_cast<int>(groups.size()))) {
            return false;
        }
        bool holds = true;
        for (const auto& [group, negated] : shared_->bounds) {
            const re2::StringPiece& g = groups[static_cast<size_t>(group)];
            if (g.data() == nullptr) continue;  // in a branch not taken
            const size_t at = static_cast<size_t>(g.data() - line.data());
            const bool bound = internal::word_before(line, at) != internal::word_after(line, at);
            if (bound == negated) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
        // Again from the next character after where this match began.
        const size_t start = static_cast<size_t>(groups[0].data() - line.data());
        if (start >= line.size()) return false;
        pos = start + std::max<size_t>(1, internal::char_len(line, start));
    }
    return false;
}

const std::vector<std::string>& LineMatcher::required_literals() const {
    return shared_->required;
}

void LineMatcher::for_each_line(std::string_view text,
                                const std::function<bool(size_t, size_t)>& on_line) const {
    const size_t len = text.size();
    const char* base = text.data();
    auto line_start = [&](size_t from, size_t at) {
        const void* nl = at > from ? ::memrchr(base + from, '\n', at - from) : nullptr;
        return nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) + 1 : from;
    };
    auto line_end = [&](size_t at) {
        const void* nl = at < len ? std::memchr(base + at, '\n', len - at) : nullptr;
        return nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : len;
    };
    size_t pos = 0;
    // A text holding U+212A or U+017F goes through the engine alone.
    const bool scan =
        !shared_->literals.empty() && !(shared_->fold_hazard && internal::has_fold_hazard(text));
    if (scan) {
        const auto& lits = shared_->literals;
        // Next known occurrence of each literal; npos once it has none left.
        std::vector<size_t> next(lits.size(), 0);
        std::vector<bool> known(lits.size(), false);
        while (pos < len) {
            size_t cand = std::string_view::npos;
            for (size_t k = 0; k < lits.size(); ++k) {
                if (!known[k] || (next[k] != std::string_view::npos && next[k] < pos)) {
                    next[k] = internal::find_literal(text, pos, lits[k]);
                    known[k] = true;
                }
                cand = std::min(cand, next[k]);
            }
            if (cand == std::string_view::npos) return;
            const size_t ls = line_start(pos, cand);
            const size_t le = line_end(cand);
            if (accept(text.substr(ls, le - ls))) {
                if (!on_line(ls, le)) return;
            }
            pos = le + 1;
        }
        return;
    }
    // With word bounds the loose pattern finds the candidates: Unicode may see a bound where
    // the engine sees none.
    const RE2& finder = loose_ ? *loose_ : *re_;
    const re2::StringPiece all(base, len);
    while (pos < len) {
        re2::StringPiece m;
        if (!finder.Match(all, pos, len, RE2::UNANCHORED, &m, 1)) return;
        const size_t s = static_cast<size_t>(m.data() - base);
        if (s >= len && text.back() == '\n') return;  // past the last line
        const size_t ls = line_start(pos, s);
        const size_t le = line_end(s);
        if (!loose_ || accept(text.substr(ls, le - ls))) {
            if (!on_line(ls, le)) return;
        }
        pos = le + 1;
    }
}

}  // namespace tavro::search
