#include "modules/search/fuzzy.hpp"

#include <algorithm>
#include <climits>

#include "modules/search/unicode.hpp"

namespace tavro::search {

namespace {

constexpr int32_t kMatch = 16;
constexpr int32_t kGapStart = 3;
constexpr int32_t kGapExtend = 1;
constexpr int32_t kConsecutive = 4;
constexpr int32_t kFirstMultiplier = 2;
constexpr int32_t kBonusDelimiter = 10;  // start of the path or of a component
constexpr int32_t kBonusWhite = 10;      // after a blank
constexpr int32_t kBonusBoundary = 8;    // after '_', '-', '.' and other punctuation
constexpr int32_t kBonusNonWord = 8;     // the matched character is itself punctuation
constexpr int32_t kBonusCamel = 7;       // aB, a1
constexpr int32_t kNone = INT32_MIN / 2;

enum class CharKind : uint8_t { Delimiter, White, NonWord, Lower, Upper, Digit, Letter };

CharKind kind_of(char32_t c) {
    if (c < 0x80) {
        if (c == '/' || c == '\\') return CharKind::Delimiter;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return CharKind::White;
        if (c >= 'a' && c <= 'z') return CharKind::Lower;
        if (c >= 'A' && c <= 'Z') return CharKind::Upper;
        if (c >= '0' && c <= '9') return CharKind::Digit;
        return CharKind::NonWord;
    }
    if (is_upper_char(c)) return CharKind::Upper;
    if (lower_char(c) != c || is_alpha_char(c)) return CharKind::Lower;
    if (c == 0x3000 || c == 0xA0) return CharKind::White;
    return CharKind::Letter;
}

bool is_word(CharKind k) {
    return k >= CharKind::Lower;
}

int8_t bonus_for(CharKind prev, CharKind cur) {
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
    if (prev != CharKind::Digit && cur == CharKind::Digit) return kBonusCamel;
    return 0;
}

bool is_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Token {
    char32_t c;
    bool escaped;
};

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
    t.kind = prefix && suffix ? FuzzyPattern::Kind::Exact
             : prefix         ? FuzzyPattern::Kind::Prefix
             : suffix         ? FuzzyPattern::Kind::Suffix
             : substring      ? FuzzyPattern::Kind::Substring
             : t.negated      ? FuzzyPattern::Kind::Substring
                              : FuzzyPattern::Kind::Fuzzy;
    for (const auto& tok : toks) {
        t.chars.push_back(tok.c);
        if (is_upper_char(tok.c)) t.case_sensitive = true;
        if (strip_accent(tok.c) != tok.c) t.normalize = false;
    }
    if (!t.case_sensitive)
        for (auto& c : t.chars) c = lower_char(c);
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
        for (size_t i = 0; i < n; ++i) s.lower_stripped[i] = fast_strip(s.lower[i]);
        done.lower_stripped = true;
    }
    return s.lower_stripped;
}

// Score of the needle placed at consecutive positions starting at `p`.
int32_t run_score(const std::vector<int8_t>& bonus, size_t p, size_t m) {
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

bool equal_at(const std::vector<char32_t>& hay, size_t p, const std::vector<char32_t>& needle) {
    for (size_t k = 0; k < needle.size(); ++k)
        if (hay[p + k] != needle[k]) return false;
    return true;
}

// Best score of a fixed-position term, or kNone.
int32_t literal_score(const FuzzyPattern::Term& t, const std::vector<char32_t>& hay,
                      const std::vector<int8_t>& bonus) {
    const size_t n = hay.size(), m = t.chars.size();
    if (m > n) return kNone;
    switch (t.kind) {
        case FuzzyPattern::Kind::Prefix:
            return equal_at(hay, 0, t.chars) ? run_score(bonus, 0, m) : kNone;
        case FuzzyPattern::Kind::Suffix:
            return equal_at(hay, n - m, t.chars) ? run_score(bonus, n - m, m) : kNone;
        case FuzzyPattern::Kind::Exact:
            return n == m && equal_at(hay, 0, t.chars) ? run_score(bonus, 0, m) : kNone;
        default:
            break;
    }
    int32_t best = kNone;
    for (size_t p = 0; p + m <= n; ++p)
        if (hay[p] == t.chars[0] && equal_at(hay, p, t.chars))
            best = std::max(best, run_score(bonus, p, m));
    return best;
}

int32_t fuzzy_score(const FuzzyPattern::Term& t, const std::vector<char32_t>& hay,
                    FuzzyPattern::Scratch& s) {
    const auto& needle = t.chars;
    const size_t n = hay.size(), m = needle.size();
    if (m > n) return kNone;
    // The window that can hold a match: from the greedy first position of the first
    // character to the greedy last position of the last one.
    size_t first = 0;
    {
        size_t k = 0;
        for (size_t j = 0; j < n && k < m; ++j) {
            if (hay[j] == needle[k]) {
                if (k == 0) first = j;
                ++k;
            }
        }
        if (k < m) return kNone;
    }
    size_t last = n - 1;
    {
        size_t k = m;
        for (size_t j = n; j-- > first && k > 0;) {
            if (hay[j] == needle[k - 1]) {
                if (k == m) last = j;
                --k;
            }
        }
    }
    const size_t w = last - first + 1;
    auto& H = s.row_a;
    auto& Hn = s.row_b;
    auto& R = s.run_a;
    auto& Rn = s.run_b;
    H.assign(w, kNone);
    Hn.assign(w, kNone);
    R.assign(w, 0);
    Rn.assign(w, 0);
    const int8_t* bonus = s.bonus.data() + first;
    const char32_t* h = hay.data() + first;
    for (size_t j = 0; j < w; ++j) {
        if (h[j] == needle[0]) {
            H[j] = kMatch + bonus[j] * kFirstMultiplier;
            R[j] = bonus[j];
        }
    }
    for (size_t i = 1; i < m; ++i) {
        int32_t gap = kNone;
        for (size_t j = 0; j < w; ++j) {
            if (j >= 2) {
                const int32_t open = H[j - 2] == kNone ? kNone : H[j - 2] - kGapStart;
                gap = std::max(gap == kNone ? kNone : gap - kGapExtend, open);
            }
            Hn[j] = kNone;
            if (h[j] != needle[i] || j == 0) continue;
            int32_t best = kNone;
            int32_t run = bonus[j];
            if (H[j - 1] != kNone) {
                const int32_t r = std::max<int32_t>(R[j - 1], bonus[j]);
                best = H[j - 1] + kMatch + std::max(r, kConsecutive);
                run = r;
            }
            if (gap != kNone) {
                const int32_t g = gap + kMatch + bonus[j];
                if (g > best) {
                    best = g;
                    run = bonus[j];
                }
            }
            Hn[j] = best;
            Rn[j] = run;
        }
        std::swap(H, Hn);
        std::swap(R, Rn);
    }
    int32_t best = kNone;
    for (size_t j = 0; j < w; ++j) best = std::max(best, H[j]);
    return best;
}

// Quick test that the ASCII needle occurs in order in the text, ignoring ASCII case.
bool ascii_subsequence(std::string_view text, std::string_view needle, bool case_sensitive) {
    size_t k = 0;
    for (size_t j = 0; j < text.size() && k < needle.size(); ++j) {
        char c = text[j];
        if (!case_sensitive && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c == needle[k]) ++k;
    }
    return k == needle.size();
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
        cur.clear();
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == '\\' && i + 1 < cps.size()) {
            const char32_t e = cps[i + 1];
            if (e == '!' || e == '\'' || e == '^' || e == '$' || e == '\\' || is_space(e)) {
                cur.push_back({e, true});
                ++i;
                continue;
            }
        }
        if (is_space(c)) {
            flush();
            continue;
        }
        cur.push_back({c, false});
    }
    flush();
    return p;
}

std::optional<int32_t> FuzzyPattern::score(std::string_view text, Scratch& s) const {
    if (terms_.empty()) return 0;
    // Cheap rejection on the raw bytes before any decoding.
    bool ascii_text = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii_text = false;
            break;
        }
    }
    if (ascii_text) {
        for (const auto& t : terms_) {
            if (t.negated || t.ascii.size() != t.chars.size()) continue;
            if (!ascii_subsequence(text, t.ascii, t.case_sensitive)) return std::nullopt;
        }
    }
    if (ascii_text) {
        s.raw.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) s.raw[i] = static_cast<unsigned char>(text[i]);
    } else {
        decode_utf8(text, s.raw);
    }
    const size_t n = s.raw.size();
    s.bonus.resize(n);
    CharKind prev = CharKind::Delimiter;
    for (size_t i = 0; i < n; ++i) {
        const CharKind k = kind_of(s.raw[i]);
        s.bonus[i] = bonus_for(prev, k);
        prev = k;
    }
    Folds folds;
    int32_t total = 0;
    for (const auto& t : terms_) {
        const auto& hay = folded_for(t, s, folds);
        const int32_t sc =
            t.kind == Kind::Fuzzy ? fuzzy_score(t, hay, s) : literal_score(t, hay, s.bonus);
        if (t.negated) {
            if (sc != kNone) return std::nullopt;
            continue;
        }
        if (sc == kNone) return std::nullopt;
        total += sc;
    }
    return total;
}

}  // namespace tavro::search
