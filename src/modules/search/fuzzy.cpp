/*
 * Turns a typed query into terms and scores paths against them. Parsing splits the query at
 * blanks, reads each term's operators and collects the characters a path must hold. Scoring first
 * rejects ASCII paths that lack a term's characters in order, then gives every position a bonus
 * from its left neighbour, folds the text as each term needs, and adds up the term scores.
 * Fixed-position terms are compared directly; fuzzy ones get a band of possible positions and then
 * a dynamic program inside it. The working buffers all live in Scratch, so one Scratch serves one
 * call at a time.
 */
#include "modules/search/fuzzy.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "modules/search/unicode.hpp"

namespace tavro::search {

namespace {

constexpr int32_t kMatch = 16;
constexpr int32_t kGapStart = 3;
constexpr int32_t kGapExtend = 1;
constexpr int32_t kConsecutive = 4;
// Doubles the bonus of the first matched character, so where a match begins weighs more than where
// it goes on: at the start of a component that character earns 16 + 10 * 2 = 36.
constexpr int32_t kFirstMultiplier = 2;
constexpr int32_t kBonusDelimiter = 10;  // start of the path or of a component
constexpr int32_t kBonusWhite = 10;      // after a blank
constexpr int32_t kBonusBoundary = 8;    // after '_', '-', '.' and other punctuation
constexpr int32_t kBonusNonWord = 8;     // the matched character is itself punctuation
constexpr int32_t kBonusCamel = 7;       // aB, a1
// Means "no match" and is tested by equality, so arithmetic must leave it exact; the dynamic
// program checks for it before taking off a gap cost.
constexpr int32_t kNoScore = INT32_MIN / 2;

// The order matters: is_word takes everything from Lower onwards as a word character, and
// BonusTable uses the values as indexes below 7. A new kind needs both looked at.
enum class CharKind : uint8_t { Delimiter, White, NonWord, Lower, Upper, Digit, Letter };

constexpr CharKind char_kind(char32_t c) {
    if (c < 0x80) {
        if (c == '/' || c == '\\') return CharKind::Delimiter;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return CharKind::White;
        if (c >= 'a' && c <= 'z') return CharKind::Lower;
        if (c >= 'A' && c <= 'Z') return CharKind::Upper;
        if (c >= '0' && c <= '9') return CharKind::Digit;
        return CharKind::NonWord;
    }
    // Beyond ASCII, a letter that is not upper case counts as Lower, and whatever no test here
    // claims ends as Letter, which is_word also accepts.
    if (is_upper_char(c)) return CharKind::Upper;
    if (lower_char(c) != c || is_alpha_char(c)) return CharKind::Lower;
    if (c == 0x3000 || c == 0xA0) return CharKind::White;
    return CharKind::Letter;
}

constexpr bool is_word(CharKind k) {
    return k >= CharKind::Lower;
}

// Bonuses are kept as int8_t, so the bonus constants must stay within 127. A separator earns the
// non-word bonus itself, whatever stands before it.
constexpr int8_t bonus_for(CharKind prev, CharKind cur) {
    if (!is_word(cur)) return kBonusNonWord;
    switch (prev) {
        case CharKind::Delimiter:
            return kBonusDelimiter;
        case CharKind::White:
            return kBonusWhite;
        case CharKind::NonWord:
            return kBonusBoundary;
        default:
            break;
    }
    if (prev == CharKind::Lower && cur == CharKind::Upper) return kBonusCamel;
    // The kinds that are not words have returned by now, so this is a digit after a letter: in
    // "a12" the 1 earns 7 and the 2 earns nothing.
    if (prev != CharKind::Digit && cur == CharKind::Digit) return kBonusCamel;
    return 0;
}

bool is_query_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Token {
    char32_t c;
    bool escaped;
};

// Operators are peeled from the outside in: '!' first, then a quote or '^', then a final '$'. An
// escaped token is never taken as an operator. The result may have no characters, as for a lone
// "^", and parse drops such a term.
FuzzyPattern::Term make_term(std::vector<Token> toks) {
    FuzzyPattern::Term t;
    bool prefix = false, suffix = false, substring = false;
    if (!toks.empty() && !toks.front().escaped && toks.front().c == '!') {
        t.negated = true;
        toks.erase(toks.begin());
    }
    if (!toks.empty() && !toks.front().escaped && toks.front().c == '\'') {
        substring = true;
        toks.erase(toks.begin());
    } else if (!toks.empty() && !toks.front().escaped && toks.front().c == '^') {
        prefix = true;
        toks.erase(toks.begin());
    }
    if (!toks.empty() && !toks.back().escaped && toks.back().c == '$') {
        suffix = true;
        toks.pop_back();
    }
    // Suffix is tested before Substring, so 'foo$ is a suffix term. A negated term with no other
    // operator becomes a substring, because a fuzzy one would exclude far too many paths.
    t.kind = prefix && suffix ? FuzzyPattern::Kind::Exact
             : prefix         ? FuzzyPattern::Kind::Prefix
             : suffix         ? FuzzyPattern::Kind::Suffix
             : substring      ? FuzzyPattern::Kind::Substring
             : t.negated      ? FuzzyPattern::Kind::Substring
                              : FuzzyPattern::Kind::Fuzzy;
    for (const auto& tok : toks) {
        t.chars.push_back(tok.c);
        if (is_upper_char(tok.c)) t.case_sensitive = true;
        // One accented character switches accent stripping off for the whole term; otherwise that
        // character could not be found in a stripped text.
        if (strip_accent(tok.c) != tok.c) t.normalize = false;
    }
    if (!t.case_sensitive)
        for (auto& c : t.chars) c = lower_char(c);
    // The byte copy is filled for wholly ASCII terms and left empty for others, so comparing its
    // length with that of chars tells the two apart.
    bool ascii = true;
    for (char32_t c : t.chars) ascii = ascii && c < 0x80;
    if (ascii)
        for (char32_t c : t.chars) t.ascii.push_back(static_cast<char>(c));
    return t;
}

inline char32_t fast_lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return lower_char(c);
}

inline char32_t fast_strip(char32_t c) {
    return c < 0xC0 ? c : strip_accent(c);
}

// The candidate folded the way a term compares; each form is made once per candidate.
struct Folds {
    bool lower = false, lower_stripped = false, stripped = false;
};

// Expects s.raw to hold the candidate. Each fold maps one character to one character, so positions
// in any form agree with those in s.bonus. The result refers to a Scratch buffer and lasts until
// the next candidate.
const std::vector<char32_t>& folded_for(const FuzzyPattern::Term& t, FuzzyPattern::Scratch& s,
                                        Folds& done) {
    const size_t n = s.raw.size();
    if (t.case_sensitive && !t.normalize) return s.raw;
    if (t.case_sensitive) {
        if (!done.stripped) {
            s.stripped.resize(n);
            for (size_t i = 0; i < n; ++i) s.stripped[i] = fast_strip(s.raw[i]);
            done.stripped = true;
        }
        return s.stripped;
    }
    if (!done.lower) {
        s.lower.resize(n);
        for (size_t i = 0; i < n; ++i) s.lower[i] = fast_lower(s.raw[i]);
        done.lower = true;
    }
    if (!t.normalize) return s.lower;
    if (!done.lower_stripped) {
        s.lower_stripped.resize(n);
        // Strips the lower-case form, so the block that fills s.lower has to come first.
        for (size_t i = 0; i < n; ++i) s.lower_stripped[i] = fast_strip(s.lower[i]);
        done.lower_stripped = true;
    }
    return s.lower_stripped;
}

// The bonus table, by the kinds of the previous and the current character.
struct BonusTable {
    int8_t v[7][7];
    constexpr BonusTable() : v{} {
        for (int p = 0; p < 7; ++p)
            for (int c = 0; c < 7; ++c)
                v[p][c] = bonus_for(static_cast<CharKind>(p), static_cast<CharKind>(c));
    }
};

// ASCII: kinds and lower case by table.
struct AsciiTables {
    CharKind kind[128];
    char lower[128];
    constexpr AsciiTables() : kind{}, lower{} {
        for (int c = 0; c < 128; ++c) {
            kind[c] = char_kind(static_cast<char32_t>(c));
            lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    }
};

// Score of the needle placed at consecutive positions starting at `p` (bonus indexed from 0).
int32_t run_score(const int8_t* bonus, size_t p, size_t m) {
    int32_t score = 0;
    int32_t run = bonus[p];
    for (size_t k = 0; k < m; ++k) {
        const int32_t b = bonus[p + k];
        if (k == 0) {
            score += kMatch + b * kFirstMultiplier;
        } else {
            run = std::max(run, b);
            score += kMatch + std::max(run, kConsecutive);
        }
    }
    return score;
}

template <typename Ch, typename Nd>
bool equal_at(const Ch* hay, size_t p, const Nd* needle, size_t m) {
    for (size_t k = 0; k < m; ++k)
        if (static_cast<char32_t>(hay[p + k]) != static_cast<char32_t>(needle[k])) return false;
    return true;
}

// Best score of a fixed-position term, or kNoScore. `bonus` covers the whole text.
template <typename Ch, typename Nd>
int32_t literal_score(FuzzyPattern::Kind kind, const Ch* hay, size_t n, const Nd* needle, size_t m,
                      const int8_t* bonus) {
    // Also keeps n - m below from wrapping around, as both are unsigned.
    if (m > n) return kNoScore;
    switch (kind) {
        case FuzzyPattern::Kind::Prefix:
            return equal_at(hay, 0, needle, m) ? run_score(bonus, 0, m) : kNoScore;
        case FuzzyPattern::Kind::Suffix:
            return equal_at(hay, n - m, needle, m) ? run_score(bonus, n - m, m) : kNoScore;
        case FuzzyPattern::Kind::Exact:
            return n == m && equal_at(hay, 0, needle, m) ? run_score(bonus, 0, m) : kNoScore;
        default:
            break;
    }
    int32_t best = kNoScore;
    // Tries every start, overlapping ones too, since a later occurrence may sit on a better
    // boundary. Reading needle[0] relies on parse having dropped empty terms.
    for (size_t p = 0; p + m <= n; ++p)
        if (static_cast<char32_t>(hay[p]) == static_cast<char32_t>(needle[0]) &&
            equal_at(hay, p, needle, m))
            best = std::max(best, run_score(bonus, p, m));
    return best;
}

// Where each needle character can stand in a match: lo[i] is its greedy earliest position,
// hi[i] its greedy latest one (both relative to lo[0]). False when there is no match.
template <typename Ch, typename Nd>
bool fuzzy_band(const Ch* hay, size_t n, const Nd* needle, size_t m, FuzzyPattern::Scratch& s,
                size_t& first, size_t& last) {
    // One pass forwards and one backwards. For "ab" in "xabcabc" the earliest positions are 1 and
    // 2, the latest 4 and 5; so first is 1, last is 5, and the bands become 0 to 3 and 1 to 4.
    if (m > n) return false;
    s.lo.resize(m);
    s.hi.resize(m);
    size_t k = 0;
    for (size_t j = 0; j < n && k < m; ++j)
        if (static_cast<char32_t>(hay[j]) == static_cast<char32_t>(needle[k])) s.lo[k++] = j;
    if (k < m) return false;
    // The forward pass has proved that a match exists, so this one places every needle character
    // as well.
    for (size_t j = n; j-- > 0 && k > 0;)
        if (static_cast<char32_t>(hay[j]) == static_cast<char32_t>(needle[k - 1])) s.hi[--k] = j;
    first = s.lo[0];
    last = s.hi[m - 1];
    for (size_t i = 0; i < m; ++i) {
        s.lo[i] -= first;
        s.hi[i] -= first;
    }
    return true;
}

// The best placement of the needle in a window `h` of `w` characters with its bonuses, each
// needle character tried only within its band.
template <typename Ch, typename Nd>
int32_t fuzzy_dp(const Ch* h, size_t w, const Nd* needle, size_t m, const int8_t* bonus,
                 FuzzyPattern::Scratch& s) {
    // H[j] is the best score with the current needle character placed at j, and R[j] the run bonus
    // behind it. Hn and Rn receive the next row.
    auto& Hv = s.row_a;
    auto& Hnv = s.row_b;
    auto& Rv = s.run_a;
    auto& Rnv = s.run_b;
    Hv.assign(w, kNoScore);
    Hnv.assign(w, kNoScore);
    // The run rows may hold old values: R[j] is read only where H[j] has a score, and the two are
    // written together.
    if (Rv.size() < w) Rv.resize(w);
    if (Rnv.size() < w) Rnv.resize(w);
    int32_t* H = Hv.data();
    int32_t* Hn = Hnv.data();
    int32_t* R = Rv.data();
    int32_t* Rn = Rnv.data();
    const size_t* lo = s.lo.data();
    const size_t* hi = s.hi.data();
    const auto n0 = static_cast<char32_t>(needle[0]);
    // The first needle character has nothing before it, so skipped text ahead of it costs nothing.
    for (size_t j = lo[0]; j <= hi[0]; ++j) {
        if (static_cast<char32_t>(h[j]) == n0) {
            H[j] = kMatch + bonus[j] * kFirstMultiplier;
            R[j] = bonus[j];
        }
    }
    for (size_t i = 1; i < m; ++i) {
        const auto ni = static_cast<char32_t>(needle[i]);
        // Cells of the row two back that this row does not overwrite.
        if (i >= 2)
            for (size_t j = lo[i - 2]; j < lo[i]; ++j) Hn[j] = kNoScore;
        // The best score of the previous needle character at j - 2 or earlier, less the cost of
        // the characters skipped since. The first skipped one costs 3 and each further one 1, so
        // skipping three costs 5.
        int32_t gap = kNoScore;
        // Starts before this character's own band so that gaps opened by the earliest placements
        // of the previous character are already counted. Cells above the previous band still hold
        // kNoScore from the initial fill, because the upper ends rise with each row.
        for (size_t j = lo[i - 1] + 1; j <= hi[i]; ++j) {
            if (j >= 2) {
                const int32_t open = H[j - 2] == kNoScore ? kNoScore : H[j - 2] - kGapStart;
                gap = std::max(gap == kNoScore ? kNoScore : gap - kGapExtend, open);
            }
            if (j < lo[i]) continue;
            // Wipes what the row two back left here, before the character test can skip the cell.
            Hn[j] = kNoScore;
            if (static_cast<char32_t>(h[j]) != ni) continue;
            int32_t best = kNoScore;
            int32_t run = bonus[j];
            // Directly after the previous character: the run goes on, with its strongest bonus or
            // at least kConsecutive, and no gap cost.
            if (H[j - 1] != kNoScore) {
                const int32_t r = std::max<int32_t>(R[j - 1], bonus[j]);
                best = H[j - 1] + kMatch + std::max(r, kConsecutive);
                run = r;
            }
            if (gap != kNoScore) {
                // After a gap the run begins anew with this position's own bonus. On a tie the
                // unbroken run is kept.
                const int32_t g = gap + kMatch + bonus[j];
                if (g > best) {
                    best = g;
                    run = bonus[j];
                }
            }
            Hn[j] = best;
            Rn[j] = run;
        }
        // Swaps the pointers alone, so after the loop H is the row of the last needle character.
        std::swap(H, Hn);
        std::swap(R, Rn);
    }
    int32_t best = kNoScore;
    for (size_t j = lo[m - 1]; j <= hi[m - 1]; ++j) best = std::max(best, H[j]);
    return best;
}

int32_t fuzzy_score(const FuzzyPattern::Term& t, const std::vector<char32_t>& hay,
                    FuzzyPattern::Scratch& s) {
    size_t first = 0, last = 0;
    if (!fuzzy_band(hay.data(), hay.size(), t.chars.data(), t.chars.size(), s, first, last))
        return kNoScore;
    // No match reaches outside first to last, so the window is cut there. The bonuses were worked
    // out on the whole text and move by the same offset, so the window's first character keeps the
    // bonus of its real left neighbour.
    return fuzzy_dp(hay.data() + first, last - first + 1, t.chars.data(), t.chars.size(),
                    s.bonus.data() + first, s);
}

// Letters take bits 0 to 25 without regard to case, digits share bit 26, four common path
// characters have their own, and all else shares bit 31. Sharing a bit can let a hopeless path
// through but cannot reject a matching one.
constexpr uint32_t char_bit(unsigned char c) {
    if (c >= 'a' && c <= 'z') return uint32_t{1} << (c - 'a');
    if (c >= 'A' && c <= 'Z') return uint32_t{1} << (c - 'A');
    if (c >= '0' && c <= '9') return uint32_t{1} << 26;
    switch (c) {
        case '_':
            return uint32_t{1} << 27;
        case '-':
            return uint32_t{1} << 28;
        case '.':
            return uint32_t{1} << 29;
        case '/':
            return uint32_t{1} << 30;
        default:
            return uint32_t{1} << 31;
    }
}

constexpr BonusTable kBonus;
constexpr AsciiTables kAscii;

// Gathers the bytes eight at a time and tests all the top bits once at the end; memcpy allows any
// alignment. The leftover bytes go into the lowest byte, which the mask covers too.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t acc = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        acc |= w;
    }
    for (; n > 0; ++p, --n) acc |= static_cast<unsigned char>(*p);
    return (acc & 0x8080808080808080ull) == 0;
}

// Quick test that the ASCII needle occurs in order in the text, ignoring ASCII case.
bool ascii_subsequence(std::string_view text, std::string_view needle, bool case_sensitive) {
    size_t k = 0;
    for (size_t j = 0; j < text.size() && k < needle.size(); ++j) {
        char c = text[j];
        // The text must be ASCII, as the table has 128 entries. The needle needs no folding, since
        // make_term has lowered it.
        if (!case_sensitive) c = kAscii.lower[static_cast<unsigned char>(c)];
        if (c == needle[k]) ++k;
    }
    return k == needle.size();
}

// The sum of the terms' scores (`score_of(term)` each); nothing when a term finds no match or a
// negated one does.
template <class ScoreOf>
std::optional<int32_t> total_score(const std::vector<FuzzyPattern::Term>& terms, ScoreOf score_of) {
    int32_t total = 0;
    for (const auto& t : terms) {
        const int32_t sc = score_of(t);
        // A negated term can only veto and adds nothing, so a query of negated terms alone gives 0
        // to each path it lets through.
        if (t.negated) {
            if (sc != kNoScore) return std::nullopt;
            continue;
        }
        if (sc == kNoScore) return std::nullopt;
        total += sc;
    }
    return total;
}

}  // namespace

FuzzyPattern FuzzyPattern::parse(std::string_view query) {
    FuzzyPattern p;
    std::vector<char32_t> cps;
    decode_utf8(query, cps);
    std::vector<Token> cur;
    auto flush = [&] {
        if (!cur.empty()) {
            Term t = make_term(std::move(cur));
            if (!t.chars.empty()) p.terms_.push_back(std::move(t));
        }
        // Leaves the moved-from list known to be empty before the next term is gathered.
        cur.clear();
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == '\\' && i + 1 < cps.size()) {
            const char32_t e = cps[i + 1];
            if (e == '!' || e == '\'' || e == '^' || e == '$' || e == '\\' || is_query_space(e)) {
                cur.push_back({e, true});
                ++i;
                continue;
            }
        }
        if (is_query_space(c)) {
            flush();
            continue;
        }
        cur.push_back({c, false});
    }
    flush();
    p.ascii_terms_ = std::all_of(p.terms_.begin(), p.terms_.end(),
                                 [](const Term& t) { return t.ascii.size() == t.chars.size(); });
    p.any_insensitive_ = std::any_of(p.terms_.begin(), p.terms_.end(),
                                     [](const Term& t) { return !t.case_sensitive; });
    for (const Term& t : p.terms_) {
        // The characters of a negated term must not be demanded: a path without them is just what
        // the query wants.
        if (t.negated) continue;
        for (char32_t c : t.chars)
            if (c < 0x80) p.required_ |= char_bit(static_cast<unsigned char>(c));
    }
    return p;
}

uint32_t char_mask(std::string_view text) {
    uint32_t mask = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return UINT32_MAX;
        mask |= char_bit(u);
    }
    return mask;
}

// Terms are compared by position, and a doubtful case gives false, which merely costs a fresh
// scoring. Going from "fo" to "foo" narrows; going from "a" to "b a" is answered with false
// although it would.
bool FuzzyPattern::narrows(const FuzzyPattern& older) const {
    if (older.terms_.size() > terms_.size()) return false;
    for (size_t i = 0; i < older.terms_.size(); ++i) {
        const Term& o = older.terms_[i];
        const Term& n = terms_[i];
        if (o == n) continue;
        // Typed further: the same kind of term, its text longer, as strict or stricter.
        if (o.negated || n.negated || o.kind != n.kind) return false;
        // Longer text at the end does not narrow these kinds: a path ending in "ab" need not end
        // in "a".
        if (o.kind == Kind::Suffix || o.kind == Kind::Exact) return false;
        if (o.case_sensitive && !n.case_sensitive) return false;
        if (!o.normalize && n.normalize) return false;
        if (n.chars.size() < o.chars.size()) return false;
        for (size_t k = 0; k < o.chars.size(); ++k) {
            // An older term that ignores case holds lower-case text, so a newer case-sensitive one
            // is lowered before the comparison.
            const char32_t c = o.case_sensitive ? n.chars[k] : lower_char(n.chars[k]);
            if (c != o.chars[k]) return false;
        }
    }
    // Further terms only take matches away.
    return true;
}

std::optional<int32_t> FuzzyPattern::score(std::string_view text, Scratch& s) const {
    if (terms_.empty()) return 0;
    const bool ascii_text = is_ascii(text);
    // Cheap rejection on the raw bytes before anything else.
    if (ascii_text) {
        for (const auto& t : terms_) {
            // Every kind of term needs its characters in order, so this test holds for literal
            // terms as well. A negated term must not reject a path here for failing to occur.
            if (t.negated || t.ascii.size() != t.chars.size()) continue;
            if (!ascii_subsequence(text, t.ascii, t.case_sensitive)) return std::nullopt;
        }
        if (ascii_terms_ && !s.general_only) return score_ascii(text, s);
        s.raw.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) s.raw[i] = static_cast<unsigned char>(text[i]);
    } else {
        decode_utf8(text, s.raw);
    }
    const size_t n = s.raw.size();
    s.bonus.resize(n);
    // The text is treated as if a '/' came before it, which gives its first character the
    // component bonus. Kinds come from the unfolded text, because lower case would hide the
    // camelCase humps.
    CharKind prev = CharKind::Delimiter;
    for (size_t i = 0; i < n; ++i) {
        const CharKind k = char_kind(s.raw[i]);
        s.bonus[i] = bonus_for(prev, k);
        prev = k;
    }
    // Starts afresh for each candidate, since the buffers still hold the folds of the one before.
    Folds folds;
    return total_score(terms_, [&](const Term& t) {
        const auto& hay = folded_for(t, s, folds);
        return t.kind == Kind::Fuzzy ? fuzzy_score(t, hay, s)
                                     : literal_score(t.kind, hay.data(), hay.size(), t.chars.data(),
                                                     t.chars.size(), s.bonus.data());
    });
}

// ASCII text and terms: the same scores, on bytes, without decoding or accent folding (no
// ASCII character has an accent).
std::optional<int32_t> FuzzyPattern::score_ascii(std::string_view text, Scratch& s) const {
    const size_t n = text.size();
    const char* raw = text.data();
    if (any_insensitive_) {
        s.lower_bytes.resize(n);
        for (size_t i = 0; i < n; ++i)
            s.lower_bytes[i] = kAscii.lower[static_cast<unsigned char>(raw[i])];
    }
    s.bonus.resize(n);
    CharKind prev = CharKind::Delimiter;
    for (size_t i = 0; i < n; ++i) {
        const CharKind k = kAscii.kind[static_cast<unsigned char>(raw[i])];
        s.bonus[i] = kBonus.v[static_cast<int>(prev)][static_cast<int>(k)];
        prev = k;
    }
    return total_score(terms_, [&](const Term& t) {
        // lower_bytes is filled whenever some term ignores case, so it is current for each term
        // that reads it.
        const char* hay = t.case_sensitive ? raw : s.lower_bytes.data();
        const char* needle = t.ascii.data();
        const size_t m = t.ascii.size();
        if (t.kind != Kind::Fuzzy) return literal_score(t.kind, hay, n, needle, m, s.bonus.data());
        size_t first = 0, last = 0;
        if (!fuzzy_band(hay, n, needle, m, s, first, last)) return kNoScore;
        return fuzzy_dp(hay + first, last - first + 1, needle, m, s.bonus.data() + first, s);
    });
}

}  // namespace tavro::search
