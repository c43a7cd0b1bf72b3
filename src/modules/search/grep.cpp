#include "modules/search/grep.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/runtime.hpp"
#include "base/text.hpp"
#include "modules/search/walker.hpp"

namespace tavro::search {

namespace {

// RE2 has one memory budget: two thirds for the program, the rest for the lazy automata.
// This keeps the program limit at 100 MiB.
constexpr int64_t kRegexMaxMem = 150ll << 20;
constexpr int kNestLimit = 250;
// Literals shorter than this find too many candidate lines to be worth a first pass.
constexpr int kMinLiteral = 3;
constexpr size_t kMaxLiterals = 8;
// Read buffers above this size are released after the file.
constexpr size_t kKeepBuffer = 1u << 20;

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

bool is_ascii_alpha(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
unsigned char fold(unsigned char c) {
    return is_ascii_alpha(c) ? (c | 0x20) : c;
}

struct Literal {
    std::string lower;
    unsigned char first = 0, last = 0;
    bool first_alpha = false, last_alpha = false;
};

bool equal_folded(const char* a, const char* lower, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (fold(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(lower[i]))
            return false;
    return true;
}

// The first position at or after `from` where the literal occurs, ignoring ASCII case.
size_t find_literal(std::string_view hay, size_t from, const Literal& lit) {
    const size_t m = lit.lower.size();
    const size_t n = hay.size();
    if (m == 0 || from + m > n) return std::string_view::npos;
    const char* h = hay.data();
    size_t i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(lit.first));
    const __m128i last = _mm_set1_epi8(static_cast<char>(lit.last));
    const __m128i fmask = _mm_set1_epi8(lit.first_alpha ? 0x20 : 0);
    const __m128i lmask = _mm_set1_epi8(lit.last_alpha ? 0x20 : 0);
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b0, fmask), first),
                                         _mm_cmpeq_epi8(_mm_or_si128(b1, lmask), last));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (bits) {
            const unsigned j = static_cast<unsigned>(__builtin_ctz(bits));
            if (m <= 2 || equal_folded(h + i + j + 1, lit.lower.data() + 1, m - 2)) return i + j;
            bits &= bits - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (fold(static_cast<unsigned char>(h[i])) == lit.first &&
            equal_folded(h + i, lit.lower.data(), m))
            return i;
    return std::string_view::npos;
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

// The pattern with every `\b` and `\B` outside a class and a \Q...\E quote replaced by an
// empty named group, the groups' "negated" flags in order; nothing when it has none.
struct LooseBounds {
    std::string pattern;
    std::vector<bool> negated;  // \B
};

constexpr std::string_view kBoundGroup = "tavro_bound_";

std::optional<LooseBounds> loosen_word_bounds(std::string_view p) {
    LooseBounds out;
    bool in_class = false, quoted = false;
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (quoted) {
            if (p.substr(i, 2) == "\\E") {
                quoted = false;
                out.pattern += "\\E";
                i += 2;
            } else {
                out.pattern += c;
                ++i;
            }
            continue;
        }
        if (c == '\\' && i + 1 < p.size()) {
            const char d = p[i + 1];
            if (!in_class && (d == 'b' || d == 'B')) {
                out.pattern += fmt::format("(?P<{}{}>)", kBoundGroup, out.negated.size());
                out.negated.push_back(d == 'B');
            } else {
                if (d == 'Q') quoted = true;
                out.pattern += c;
                out.pattern += d;
            }
            i += 2;
            continue;
        }
        out.pattern += c;
        ++i;
        if (in_class) {
            if (c == '[' && i < p.size() && p[i] == ':') {
                // A named class such as [:alpha:] inside the brackets.
                const size_t end = p.find(":]", i + 1);
                if (end != std::string_view::npos) {
                    out.pattern.append(p.substr(i, end + 2 - i));
                    i = end + 2;
                }
            } else if (c == ']') {
                in_class = false;
            }
        } else if (c == '[') {
            in_class = true;
            if (i < p.size() && p[i] == '^') out.pattern += p[i++];
            if (i < p.size() && p[i] == ']') out.pattern += p[i++];  // a leading ']' is literal
        }
    }
    if (out.negated.empty()) return std::nullopt;
    return out;
}

// A word character in Unicode's sense: a letter, mark, decimal digit, letter number or
// connector punctuation of any script.
bool is_word_char(std::string_view ch) {
    if (ch.size() == 1) {
        const auto b = static_cast<unsigned char>(ch[0]);
        return b == '_' || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
    }
    static const RE2 word("[\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}]");
    return RE2::FullMatch(re2::StringPiece(ch.data(), ch.size()), word);
}

// The length of the UTF-8 character at `at`; 0 for a byte that starts none.
size_t char_len(std::string_view s, size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    return text::is_valid_utf8(s.substr(at, n)) ? n : 0;
}

bool word_after(std::string_view line, size_t at) {
    if (at >= line.size()) return false;
    const size_t n = char_len(line, at);
    return n > 0 && is_word_char(line.substr(at, n));
}

bool word_before(std::string_view line, size_t at) {
    size_t start = at;
    while (start > 0 && at - start < 4) {
        --start;
        if ((static_cast<unsigned char>(line[start]) & 0xC0) != 0x80) break;
    }
    if (start == at) return false;
    const size_t n = char_len(line, start);
    return n == at - start && is_word_char(line.substr(start, n));
}

// Whether the text holds the Kelvin sign (E2 84 AA) or the long s (C5 BF), which fold to 'k'
// and 's' under case-insensitive matching. One pass for the last bytes of both, which plain
// ASCII text never holds.
bool has_fold_hazard(std::string_view text) {
    const auto* h = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    auto at = [&](size_t i) {
        if (h[i] == 0xAA) return i >= 2 && h[i - 1] == 0x84 && h[i - 2] == 0xE2;
        if (h[i] == 0xBF) return i >= 1 && h[i - 1] == 0xC5;
        return false;
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i aa = _mm_set1_epi8(static_cast<char>(0xAA));
    const __m128i bf = _mm_set1_epi8(static_cast<char>(0xBF));
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, aa), _mm_cmpeq_epi8(b, bf))));
        while (bits) {
            if (at(i + static_cast<unsigned>(__builtin_ctz(bits)))) return true;
            bits &= bits - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (at(i)) return true;
    return false;
}

void append_utf16(std::string& out, std::string_view bytes, bool big_endian) {
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return big_endian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
    };
    out.reserve(out.size() + bytes.size());
    for (size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            text::append_utf8(out, 0xFFFD);
            continue;
        }
        text::append_utf8(out, u);
    }
}

}  // namespace

struct LineMatcher::Shared {
    std::string pattern;
    RE2::Options options;
    std::vector<std::string> required;
    std::vector<Literal> literals;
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
    if (auto loose = loosen_word_bounds(pattern)) {
        shared->loose = "(?m)" + loose->pattern;
        m.loose_ = std::make_unique<RE2>(shared->loose, shared->options);
        if (!m.loose_->ok()) return fail(m.loose_->error());
        const auto& named = m.loose_->NamedCapturingGroups();
        for (size_t i = 0; i < loose->negated.size(); ++i) {
            const auto it = named.find(fmt::format("{}{}", kBoundGroup, i));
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
                Literal lit;
                lit.lower = a;
                lit.first = static_cast<unsigned char>(a.front());
                lit.last = static_cast<unsigned char>(a.back());
                lit.first_alpha = is_ascii_alpha(lit.first);
                lit.last_alpha = is_ascii_alpha(lit.last);
                shared->literals.push_back(std::move(lit));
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
            const bool bound = word_before(line, at) != word_after(line, at);
            if (bound == negated) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
        // Again from the next character after where this match began.
        const size_t start = static_cast<size_t>(groups[0].data() - line.data());
        if (start >= line.size()) return false;
        pos = start + std::max<size_t>(1, char_len(line, start));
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
        !shared_->literals.empty() && !(shared_->fold_hazard && has_fold_hazard(text));
    if (scan) {
        const auto& lits = shared_->literals;
        // Next known occurrence of each literal; npos once it has none left.
        std::vector<size_t> next(lits.size(), 0);
        std::vector<bool> known(lits.size(), false);
        while (pos < len) {
            size_t cand = std::string_view::npos;
            for (size_t k = 0; k < lits.size(); ++k) {
                if (!known[k] || (next[k] != std::string_view::npos && next[k] < pos)) {
                    next[k] = find_literal(text, pos, lits[k]);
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

std::string_view searchable_text(std::string_view bytes, std::string& scratch) {
    std::string_view text = bytes;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        scratch.clear();
        append_utf16(scratch, bytes.substr(2), false);
        text = scratch;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        scratch.clear();
        append_utf16(scratch, bytes.substr(2), true);
        text = scratch;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = bytes.substr(3);
    }
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    return text;
}

namespace {

// A read buffer that keeps its room between files and is never cleared: only what a read
// wrote is looked at.
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    size_t room = 0;
    size_t size = 0;

    void reserve(size_t n) {
        if (n <= room) return;
        auto bigger = std::make_unique_for_overwrite<char[]>(n);
        if (size) std::memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        room = n;
    }
    void release_if_large(size_t keep) {
        if (room <= keep) return;
        data.reset();
        room = size = 0;
    }
    std::string_view view() const { return {data.get(), size}; }
};

// Files up to this size are read without asking for their size first.
constexpr size_t kFirstRead = 128u << 10;

// Reads a regular file of at most kGrepFileSizeLimit bytes into `buf`. False for other kinds
// and larger files (`counted` false) and for files that cannot be opened (`counted` true: its
// size could not be told, so it counts, but it yields nothing).
bool read_searchable(const std::string& path, ReadBuffer& buf, bool& counted) {
    counted = false;
    buf.size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        counted = true;
        return false;
    }
    // Most files fit the first read, and a regular file reads short only at its end, so their
    // size is never asked for. One that fills it is looked at before more is read.
    buf.reserve(kFirstRead);
    size_t want = kFirstRead;
    bool sized = false;
    for (;;) {
        const ssize_t r = ::read(fd, buf.data.get() + buf.size, want - buf.size);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            buf.size = 0;
            break;
        }
        buf.size += static_cast<size_t>(r);
        if (static_cast<size_t>(r) == 0 || buf.size < want) break;
        if (sized) break;  // the size it had, and one byte more: it grew; the limit cuts it
        struct stat st {};
        sized = true;
        if (::fstat(fd, &st) == 0) {
            if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kGrepFileSizeLimit) {
                ::close(fd);
                buf.size = 0;
                return false;
            }
            // One byte more than the size, so that a file that grew is noticed.
            want = std::max(buf.size, static_cast<size_t>(st.st_size)) + 1;
        } else {
            want = kGrepFileSizeLimit + 1;
        }
        want = std::min(want, static_cast<size_t>(kGrepFileSizeLimit) + 1);
        if (buf.size >= want) break;
        buf.reserve(want);
    }
    ::close(fd);
    counted = true;
    buf.size = std::min(buf.size, static_cast<size_t>(kGrepFileSizeLimit));
    return true;
}

// Files go to the workers in batches of this many, each batch under one lock: a file per
// hand-off cost a lock, a wake-up and a context switch per file.
constexpr size_t kBatchFiles = 32;
// Batches handed out but not yet taken into the list, at most; the walk waits beyond it.
constexpr uint64_t kWindowBatches = 128;
constexpr size_t kUnbounded = static_cast<size_t>(-1);

// One file to search: its path, and where in it the path below the root begins.
struct FileTask {
    std::string path;
    size_t rel_at = 0;
    std::string_view rel() const { return std::string_view(path).substr(rel_at); }
};

// Files numbered in walk order, searched together by one worker.
struct Batch {
    uint64_t seq = 0;
    std::vector<FileTask> files;
};

// What searching a batch gave: per file whether it counts and where its hits end.
struct BatchHits {
    std::vector<std::pair<bool, size_t>> files;  // counted, end of its hits in `hits`
    std::vector<GrepHit> hits;
};

// The ordered search: the walk numbers the files in batches, workers search the batches in any
// order, and the results are taken into the list in number order, so that the list holds the
// first hits of the walk whatever the timing.
class OrderedGrep {
  public:
    OrderedGrep(const GrepRequest& req, unsigned workers)
        : req_(req),
          slots_(workers + 1),
          pending_budget_(req.max_hits > kUnbounded / 4 ? kUnbounded : 2 * req.max_hits + 256) {}

    GrepResult run() {
        std::atomic<uint32_t> skipped{0};
        WalkOptions options;
        options.hidden = false;
        options.ignore_files = true;
        options.skip_names = req_.skip_names;
        options.skipped = &skipped;
        options.threads = std::max<unsigned>(2, static_cast<unsigned>(slots_.size()) / 2);
        parallel_for(slots_.size(), [&](size_t slot) {
            if (slot != 0) {
                work(slot);
                return;
            }
            try {
                walk_ordered(req_.host_root, options, [&](const WalkEntry& e) { return offer(e); });
            } catch (...) {
                finish_walk();
                throw;
            }
            finish_walk();
            work(0);
        });
        result_.skipped = skipped.load();
        return std::move(result_);
    }

  private:
    struct Slot {
        std::optional<LineMatcher> matcher;
        ReadBuffer buf;
        std::string decoded;
    };

    bool stopping() const {
        return stop_.load(std::memory_order_relaxed) || (req_.cancelled && req_.cancelled());
    }

    // The walk's visit: a file to search joins the batch being filled; a full batch is queued.
    bool offer(const WalkEntry& e) {
        if (stopping()) return false;
        if (e.kind != EntryKind::File || e.rel.empty()) return true;
        if (req_.globs && !req_.globs->matches(e.rel)) return true;
        filling_.files.push_back(FileTask{e.path, e.path.size() - e.rel.size()});
        if (filling_.files.size() < batch_files_) return true;
        return hand_off();
    }

    // Queues the batch being filled. While too much waits to be taken into the list, the
    // walking thread searches queued batches itself.
    bool hand_off() {
        std::unique_lock lock(mu_);
        while (!stop_ &&
               (next_seq_ - committed_ >= kWindowBatches || pending_hits_ >= pending_budget_)) {
            if (!queue_.empty()) {
                run_one(lock, 0);
            } else {
                walk_waits_ = true;
                changed_.wait(lock);
                walk_waits_ = false;
            }
        }
        if (stop_) return false;
        filling_.seq = next_seq_++;
        queue_.push_back(std::move(filling_));
        filling_ = Batch{};
        filling_.files.reserve(kBatchFiles);
        // The first batches are small, so that the workers start at once and a search whose
        // list fills from the first files ends soon.
        batch_files_ = std::min(kBatchFiles, batch_files_ * 2);
        const bool wake = idle_ > 0;
        lock.unlock();
        if (wake) work_.notify_one();
        return true;
    }

    void finish_walk() {
        if (!filling_.files.empty() && !stopping()) hand_off();
        {
            std::lock_guard lock(mu_);
            walking_ = false;
        }
        work_.notify_all();
    }

    void work(size_t slot) {
        std::unique_lock lock(mu_);
        for (;;) {
            if (!stop_ && queue_.empty() && walking_) {
                ++idle_;
                work_.wait(lock, [&] { return stop_ || !queue_.empty() || !walking_; });
                --idle_;
            }
            if (stop_ || queue_.empty()) return;
            run_one(lock, slot);
        }
    }

    // Takes the first queued batch and searches it with `lock` released.
    void run_one(std::unique_lock<std::mutex>& lock, size_t slot) {
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        // While much waits to be taken in, a batch behind the next one waits too: memory stays
        // bounded, and the batches before it are all being searched already.
        if (pending_hits_ >= pending_budget_ && committed_ < batch.seq) {
            ++waiting_;
            changed_.wait(lock, [&] {
                return stop_ || pending_hits_ < pending_budget_ || committed_ >= batch.seq;
            });
            --waiting_;
        }
        if (stop_) return;
        // Room left, and one more to tell that the list overflows.
        const size_t room = req_.max_hits == kUnbounded
                                ? kUnbounded
                                : req_.max_hits + 1 - std::min(req_.max_hits, list_size_);
        lock.unlock();
        BatchHits found = search(slot, batch, room);
        lock.lock();
        pending_hits_ += found.hits.size();
        done_.emplace(batch.seq, std::move(found));
        take_in();
        if (walk_waits_ || waiting_ > 0) changed_.notify_all();
    }

    // Takes the finished batches into the list in walk order, as far as they reach.
    void take_in() {
        for (auto it = done_.begin(); it != done_.end() && it->first == committed_;
             it = done_.erase(it)) {
            ++committed_;
            BatchHits& b = it->second;
            pending_hits_ -= b.hits.size();
            size_t from = 0;
            for (const auto& [counted, end] : b.files) {
                if (stop_) break;
                if (counted) ++result_.files_scanned;
                for (; from < end; ++from) {
                    if (result_.hits.size() >= req_.max_hits) {
                        result_.truncated = true;
                        stop_ = true;
                        break;
                    }
                    result_.hits.push_back(std::move(b.hits[from]));
                }
                from = end;
            }
            list_size_ = result_.hits.size();
        }
        if (stop_) work_.notify_all();
    }

    // The batch's matching lines, at most `room` of them; the files after the one that used
    // up the room are left out (the list is decided before them).
    BatchHits search(size_t slot, const Batch& batch, size_t room) {
        BatchHits out;
        out.files.reserve(batch.files.size());
        Slot& w = slots_[slot];
        for (const FileTask& task : batch.files) {
            if (out.hits.size() >= room || stop_.load(std::memory_order_relaxed) ||
                (req_.cancelled && req_.cancelled()))
                break;
            bool counted = false;
            if (read_searchable(task.path, w.buf, counted)) search_file(w, task, room, out.hits);
            out.files.emplace_back(counted, out.hits.size());
        }
        w.buf.release_if_large(kKeepBuffer);
        if (w.decoded.capacity() > kKeepBuffer) std::string().swap(w.decoded);
        return out;
    }

    void search_file(Slot& w, const FileTask& task, size_t room, std::vector<GrepHit>& hits) {
        if (!w.matcher) w.matcher = req_.matcher->clone();
        const std::string_view text = searchable_text(w.buf.view(), w.decoded);
        std::string path, rel;
        uint64_t line_no = 0;
        size_t counted_to = 0;
        w.matcher->for_each_line(text, [&](size_t ls, size_t le) {
            const std::string_view line = text.substr(ls, le - ls);
            line_no += static_cast<uint64_t>(
                std::count(text.begin() + counted_to, text.begin() + ls, '\n'));
            counted_to = ls;
            if (path.empty()) {
                rel = text::utf8_lossy(task.rel());
                path = req_.hit_path(task.rel(), task.path);
            }
            // A line that is not UTF-8 (a Latin-1 comment, a stray byte) is shown lossily;
            // the lines after it are searched as usual.
            std::string shown =
                text::is_valid_utf8(line) ? std::string(line) : text::utf8_lossy(line);
            hits.push_back(GrepHit{path, rel, line_no + 1, std::move(shown)});
            return hits.size() < room && !stop_.load(std::memory_order_relaxed);
        });
    }

    const GrepRequest& req_;
    std::vector<Slot> slots_;
    const size_t pending_budget_;

    // The walking thread's own.
    Batch filling_;
    size_t batch_files_ = 1;

    std::mutex mu_;
    std::condition_variable work_;     // a batch was queued, the walk ended, or the search stops
    std::condition_variable changed_;  // batches were taken into the list
    std::deque<Batch> queue_;
    std::map<uint64_t, BatchHits> done_;
    uint64_t next_seq_ = 0;
    uint64_t committed_ = 0;
    size_t pending_hits_ = 0;
    size_t list_size_ = 0;
    unsigned idle_ = 0;     // workers waiting for a batch
    unsigned waiting_ = 0;  // workers waiting for the list to take batches in
    bool walk_waits_ = false;
    bool walking_ = true;
    std::atomic<bool> stop_{false};
    GrepResult result_;
};

}  // namespace

GrepResult run_grep_walk(const GrepRequest& req) {
    const unsigned threads = req.threads ? req.threads : worker_count(kGrepMaxThreads);
    // The walking thread searches too when it waits; the others only search.
    OrderedGrep grep(req, std::max(1u, threads) - 1);
    return grep.run();
}

}  // namespace tavro::search
