#include "modules/search/grep.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return m;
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
    const bool scan = !shared_->literals.empty() &&
                      !(shared_->fold_hazard && (::memmem(base, len, "\xE2\x84\xAA", 3) ||
                                                 ::memmem(base, len, "\xC5\xBF", 2)));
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
            if (RE2::PartialMatch(re2::StringPiece(base + ls, le - ls), *re_)) {
                if (!on_line(ls, le)) return;
            }
            pos = le + 1;
        }
        return;
    }
    const re2::StringPiece all(base, len);
    while (pos < len) {
        re2::StringPiece m;
        if (!re_->Match(all, pos, len, RE2::UNANCHORED, &m, 1)) return;
        const size_t s = static_cast<size_t>(m.data() - base);
        if (s >= len && text.back() == '\n') return;  // past the last line
        const size_t ls = line_start(pos, s);
        const size_t le = line_end(s);
        if (!on_line(ls, le)) return;
        pos = le + 1;
    }
}

std::optional<std::string_view> searchable_text(std::string_view bytes, std::string& scratch) {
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
    if (std::memchr(text.data(), '\0', text.size())) return std::nullopt;
    return text;
}

namespace {

// Reads a regular file of at most `limit` bytes. Nothing for other kinds and larger files
// (`counted` false); `counted` true when the file is to be counted as scanned.
bool read_searchable(const std::string& path, std::string& buf, bool& counted) {
    counted = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        // Gone or unreadable: it counts, as its size could not be told, but yields nothing.
        counted = true;
        return false;
    }
    struct stat st {};
    size_t want = kGrepFileSizeLimit;
    if (::fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kGrepFileSizeLimit) {
            ::close(fd);
            return false;
        }
        want = static_cast<size_t>(st.st_size);
    }
    counted = true;
    // One byte more than the size, so that a file that grew is noticed; it is read up to
    // the limit. A read that reaches the size ends without waiting for the end of file.
    buf.resize(std::min(want, static_cast<size_t>(kGrepFileSizeLimit)) + 1);
    size_t got = 0;
    while (got < buf.size()) {
        const ssize_t r = ::read(fd, buf.data() + got, buf.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            got = 0;
            break;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
        if (got == want) break;
    }
    got = std::min(got, static_cast<size_t>(kGrepFileSizeLimit));
    ::close(fd);
    buf.resize(got);
    return true;
}

}  // namespace

GrepResult run_grep_walk(const GrepRequest& req) {
    struct Shared {
        std::mutex mu;
        std::vector<GrepHit> hits;
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> scanned{0};
    } shared;

    struct Worker {
        std::optional<LineMatcher> matcher;
        std::string buf;
        std::string decoded;
    };
    const unsigned threads = req.threads ? req.threads : worker_count(kGrepMaxThreads);
    std::vector<Worker> workers(threads);

    WalkOptions options;
    options.hidden = false;
    options.ignore_files = true;
    options.threads = threads;

    walk_parallel(req.host_root, options, [&](unsigned index, const WalkEntry& e) {
        if (shared.stop.load(std::memory_order_relaxed)) return false;
        if (req.cancelled && req.cancelled()) return false;
        if (e.kind != EntryKind::File) return true;
        if (e.rel.empty()) return true;
        if (req.globs && !req.globs->matches(e.rel)) return true;

        Worker& w = workers[index];
        bool counted = false;
        const bool read = read_searchable(e.path, w.buf, counted);
        if (counted) shared.scanned.fetch_add(1, std::memory_order_relaxed);
        if (!read) return true;
        if (!w.matcher) w.matcher = req.matcher->clone();

        const auto searchable = searchable_text(w.buf, w.decoded);
        if (!searchable) return true;
        const std::string_view text = *searchable;
        std::string path, rel;
        uint64_t line_no = 0;
        size_t counted_to = 0;
        w.matcher->for_each_line(text, [&](size_t ls, size_t le) {
            const std::string_view line = text.substr(ls, le - ls);
            line_no += static_cast<uint64_t>(
                std::count(text.begin() + counted_to, text.begin() + ls, '\n'));
            counted_to = ls;
            if (path.empty()) {
                rel = text::utf8_lossy(e.rel);
                path = req.hit_path(e.rel, e.path);
            }
            // A line that is not UTF-8 (a Latin-1 comment, a stray byte) is shown lossily;
            // the lines after it are searched as usual.
            std::string shown =
                text::is_valid_utf8(line) ? std::string(line) : text::utf8_lossy(line);
            std::lock_guard lock(shared.mu);
            if (shared.hits.size() >= req.max_hits) {
                shared.stop = true;
                return false;
            }
            shared.hits.push_back(GrepHit{path, rel, line_no + 1, std::move(shown)});
            return true;
        });
        if (w.buf.capacity() > kKeepBuffer) std::string().swap(w.buf);
        if (w.decoded.capacity() > kKeepBuffer) std::string().swap(w.decoded);
        return true;
    });

    GrepResult result;
    result.hits = std::move(shared.hits);
    result.truncated = shared.stop.load();
    result.files_scanned = shared.scanned.load();
    return result;
}

}  // namespace tavro::search
