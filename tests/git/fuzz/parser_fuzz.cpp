// Fuzz target of git's machine-format readers: status (porcelain v2 -z), log with short
// statistics, and diff-tree raw + numstat records. The first byte picks the reader and whether
// the rest is taken as raw bytes (no crash, invariants) or as choices that build output the way
// git writes it, which must be read back exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "fuzz_input.hpp"
#include "modules/git/parser.hpp"

namespace {

using namespace tavro::git;
using tavro::fuzz::Input;
using tavro::text::utf8_lossy;

// The failed property's line goes to stderr beside the crash input.
#define check(ok) \
    ((ok) ? void() : (std::fprintf(stderr, "property at line %d\n", __LINE__), std::abort()))

// Git output may hold any bytes, but the text fields the readers return must be valid UTF-8. The
// properties below use this to check that.
bool valid(const std::string& s) {
    return tavro::text::is_valid_utf8(s);
}

// A path as git may list it with -z: any bytes but NUL, never empty.
std::string path_of(Input& in) {
    std::string p = in.bytes(
        24, [](char c) { return c != '\0'; }, 'x');
    return p.empty() ? "p" : p;
}

// Mixes upper and lower case digits. Short draws are padded with zeros up to min, so the field is
// never empty, which would shift the space-separated fields after it.
std::string sha_of(Input& in, size_t min = 1) {
    std::string s = in.pick(64, "0123456789abcdefABCDEF");
    while (s.size() < min) s.push_back('0');
    return s;
}

// Compares only the first n entries. Both lists must hold at least n, so callers check the sizes
// first.
bool same_entries(const std::vector<StatusEntry>& a, const std::vector<StatusEntry>& b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i].path != b[i].path || a[i].original_path != b[i].original_path ||
            a[i].x != b[i].x || a[i].y != b[i].y || a[i].conflicted != b[i].conflicted)
            return false;
    }
    return true;
}

// Each piece is between 1 byte and all that remains, so the loop always advances and ends. A cut
// may fall inside a record or between the two names of a rename, so the counter has to carry its
// state from one feed to the next.
uint64_t count_in_pieces(std::string_view bytes, Input& in) {
    StatusEntryCounter counter;
    while (!bytes.empty()) {
        const size_t n = 1 + in.below(bytes.size());
        counter.feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return counter.entries();
}

// Whatever the bytes, output cut anywhere reads as a prefix of the whole output's entries, and
// the counter counts at least what the reader keeps, however the bytes are fed to it.
void status_properties(std::string_view bytes, Input& in) {
    GitStatus whole;
    parse_porcelain_v2(bytes, whole);
    // The + 1 lets the cut fall at the very end as well, so the range runs from empty output to
    // the whole of it.
    const size_t cut = in.below(bytes.size() + 1);
    GitStatus part;
    // Passing false drops a last record that lacks its NUL. If "? ab" were cut after "? a",
    // keeping the tail would report a path "a" that the whole output never had, and the prefix
    // check would fail.
    parse_porcelain_v2(bytes.substr(0, cut), part, false);
    check(part.changed.size() <= whole.changed.size());
    check(same_entries(part.changed, whole.changed, part.changed.size()));
    for (const auto& e : whole.changed) {
        check(valid(e.path) && (!e.original_path || valid(*e.original_path)));
    }
    // The counter counts records git finished with their NUL.
    GitStatus finished;
    parse_porcelain_v2(bytes, finished, false);
    StatusEntryCounter all;
    all.feed(bytes);
    // Only a lower bound holds for arbitrary bytes, since the reader may keep fewer records than
    // the counter sees. Well-formed output must match exactly, which status_generated checks.
    check(all.entries() >= finished.changed.size());
    check(count_in_pieces(bytes, in) == all.entries());
}

// Writes status output and the expected result side by side from the same choices, then parses the
// output and compares. Raw path bytes go into the output, while the expected value holds their
// lossy UTF-8 form.
void status_generated(Input& in) {
    std::string out;
    GitStatus want;
    if (in.flip()) {
        want.head_oid = sha_of(in);
        // The NUL is added as a char. Inside a string literal it would end the text and never
        // reach the output.
        out += "# branch.oid " + want.head_oid + '\0';
    }
    if (in.flip()) {
        // The leading b ensures that a random branch name can't equal "(detached)", so only the
        // literal marker sets the flag.
        const std::string head = in.flip() ? "(detached)" : "b" + path_of(in);
        want.branch = utf8_lossy(head);
        want.detached = head == "(detached)";
        out += "# branch.head " + head + '\0';
    }
    if (in.flip()) {
        const std::string up = path_of(in);
        want.upstream = utf8_lossy(up);
        out += "# branch.upstream " + up + '\0';
        // The largest draw, 65535 * 65537, is 4294967295, so the ahead count can reach the top of
        // uint32_t.
        want.ahead = static_cast<uint32_t>(in.below(1u << 16) * 65537u);
        want.behind = static_cast<uint32_t>(in.below(1u << 16));
        out += "# branch.ab +" + std::to_string(want.ahead) + " -" + std::to_string(want.behind) +
               '\0';
    }
    static constexpr std::string_view kLetters = ".MTADRCU";
    auto letter = [&] { return kLetters[in.below(kLetters.size())]; };
    // Porcelain v2 writes a dot for an unchanged side, and the reader is expected to turn it into
    // a space.
    auto blank = [](char c) { return c == '.' ? ' ' : c; };
    const size_t n = in.below(12);
    for (size_t i = 0; i < n; ++i) {
        StatusEntry e;
        const std::string path = path_of(in);
        e.path = utf8_lossy(path);
        switch (in.below(5)) {
            case 0: {
                const char x = letter(), y = letter();
                e.x = blank(x);
                e.y = blank(y);
                out += std::string("1 ") + x + y + " N... 100644 100644 100644 " + sha_of(in) +
                       ' ' + sha_of(in) + ' ' + path + '\0';
                break;
            }
            case 1: {
                const char x = in.flip() ? 'R' : 'C', y = letter();
                const std::string from = path_of(in);
                e.x = x;
                e.y = blank(y);
                e.original_path = utf8_lossy(from);
                // In a status record the new path comes first and the old one follows after a NUL.
                // The raw diff-tree records in files_generated use the opposite order. The
                // similarity score runs from 0 to 100.
                out += std::string("2 ") + x + y + " N... 100644 100644 100644 " + sha_of(in) +
                       ' ' + sha_of(in) + ' ' + x + std::to_string(in.below(101)) + ' ' + path +
                       '\0' + from + '\0';
                break;
            }
            case 2: {
                const char x = in.flip() ? 'U' : 'A', y = in.flip() ? 'U' : 'D';
                e.x = x;
                e.y = y;
                e.conflicted = true;
                // An unmerged record carries four modes and three object names, one more of each
                // than an ordinary one, so its path starts at a different field.
                out += std::string("u ") + x + y + " N... 100644 100644 100644 100644 " +
                       sha_of(in) + ' ' + sha_of(in) + ' ' + sha_of(in) + ' ' + path + '\0';
                break;
            }
            case 3:
                e.x = e.y = '?';
                out += "? " + path + '\0';
                break;
            default:
                out += "! " + path + '\0';  // ignored entries are no changes
                // Skips the push below, so neither the reader nor the counter may count an ignored
                // entry.
                continue;
        }
        want.changed.push_back(std::move(e));
    }
    GitStatus got;
    parse_porcelain_v2(out, got);
    check(got.head_oid == want.head_oid && got.branch == want.branch &&
          got.detached == want.detached && got.upstream == want.upstream &&
          got.ahead == want.ahead && got.behind == want.behind);
    // Has to come before the entry comparison, which indexes both lists up to this size.
    check(got.changed.size() == want.changed.size());
    check(same_entries(got.changed, want.changed, want.changed.size()));
    // Headers and ignored records are part of this output, so the count is right only if the
    // counter passes over both.
    check(count_in_pieces(out, in) == want.changed.size());
    // The general properties must hold for well-formed output too, where cuts fall inside
    // realistic records.
    status_properties(out, in);
}

// A name or subject as git prints it in one log line: no newline, no unit separator.
std::string field_of(Input& in) {
    std::string s = in.bytes(
        16, [](char c) { return c != '\n' && c != '\x1f'; }, '_');
    while (!s.empty() && s.back() == '\r') s.back() = '_';
    return s;
}

// Builds log output as header lines with optional statistics, together with the commits they must
// read back as. Fields are separated by 0x1f, so names and subjects may contain spaces and commas.
void log_generated(Input& in) {
    std::vector<CommitSummary> want;
    std::string out;
    const size_t n = in.below(10);
    for (size_t i = 0; i < n; ++i) {
        CommitSummary c;
        c.sha = sha_of(in);
        c.author = field_of(in);
        c.author_email = field_of(in);
        // Half the choices ask for a negative time, so the reader has to accept the minus sign.
        c.timestamp_secs = static_cast<int64_t>(in.below(1u << 16) * 100003) * (in.flip() ? -1 : 1);
        for (size_t p = in.below(4); p > 0; --p) c.parents.push_back(sha_of(in));
        c.subject = field_of(in);
        out += c.sha + '\x1f' + c.author + '\x1f' + c.author_email + '\x1f' +
               std::to_string(c.timestamp_secs) + '\x1f';
        // With no parents the field is empty and two separators stand side by side. This must read
        // as an empty list, not as one empty parent.
        for (size_t p = 0; p < c.parents.size(); ++p) out += (p ? " " : "") + c.parents[p];
        out += '\x1f' + c.subject + '\n';
        if (in.flip()) {
            c.stat.files = 1 + static_cast<uint32_t>(in.below(5000));
            // The statistics follow an empty line and start with a space. A count of 1 takes the
            // singular, as in " 1 file changed, 1 insertion(+)", and either the insertions or the
            // deletions may be missing.
            out += "\n " + std::to_string(c.stat.files) +
                   (c.stat.files == 1 ? " file changed" : " files changed");
            if (in.flip()) {
                c.stat.insertions = static_cast<uint32_t>(in.below(70000));
                out += ", " + std::to_string(c.stat.insertions) +
                       (c.stat.insertions == 1 ? " insertion(+)" : " insertions(+)");
            }
            if (in.flip()) {
                c.stat.deletions = static_cast<uint32_t>(in.below(70000));
                out += ", " + std::to_string(c.stat.deletions) +
                       (c.stat.deletions == 1 ? " deletion(-)" : " deletions(-)");
            }
            out += "\n";
        }
        // Done only after the output is written. Converting earlier would feed the parser repaired
        // text and never test invalid bytes.
        c.author = utf8_lossy(c.author);
        c.author_email = utf8_lossy(c.author_email);
        c.subject = utf8_lossy(c.subject);
        want.push_back(std::move(c));
    }
    const auto got = parse_log(out, n);
    check(got.size() == want.size());
    for (size_t i = 0; i < n; ++i) {
        const auto &g = got[i], &w = want[i];
        check(g.sha == w.sha && g.author == w.author && g.author_email == w.author_email &&
              g.timestamp_secs == w.timestamp_secs && g.parents == w.parents &&
              g.subject == w.subject && g.stat == w.stat);
    }
}

// On arbitrary bytes no particular commits are expected, but each one returned must have a hex id,
// valid text and no empty parent.
void log_properties(std::string_view bytes) {
    for (const auto& c : parse_log(bytes)) {
        check(is_hex_sha(c.sha));
        check(valid(c.author) && valid(c.author_email) && valid(c.subject));
        for (const auto& p : c.parents) check(!p.empty());
    }
}

// Collects raw and numstat records in separate strings and joins them at the end, so the reader
// must bring the two halves of each file together again.
void files_generated(Input& in) {
    std::vector<CommitFile> want;
    std::vector<std::string> raw_paths, raw_from;
    std::string raw, numstat;
    const size_t n = in.below(10);
    for (size_t i = 0; i < n; ++i) {
        // The suffix added below keeps paths distinct. Two draws of "p" become "p#0" and "p#1", so
        // each numstat record can belong to one raw record only.
        std::string path = path_of(in);
        // git lists a path once.
        path += '#' + std::to_string(i);
        CommitFile f;
        static constexpr std::string_view kStatus = "AMDTRC";
        f.status = kStatus[in.below(kStatus.size())];
        std::string from;
        raw += ":100644 100644 " + sha_of(in, 7) + ' ' + sha_of(in, 7) + ' ' + f.status;
        if (f.status == 'R' || f.status == 'C') {
            from = path_of(in);
            // Renames and copies list the old path first and the new path second.
            raw += std::to_string(in.below(101)) + '\0' + from + '\0' + path + '\0';
            f.original_path = utf8_lossy(from);
        } else {
            // A one-character string is needed here because appending the literal "\0" as a C
            // string would add nothing.
            raw += std::string(1, '\0') + path + '\0';
        }
        // Some files get no numstat record. They must still be returned, with zero counts and not
        // marked binary.
        if (in.flip()) {
            f.binary = in.flip();
            // Dashes in place of numbers mark a binary file, whose added and removed counts stay
            // at zero.
            std::string counts = "-\t-\t";
            if (!f.binary) {
                f.added = static_cast<uint32_t>(in.below(1u << 16) * 61);
                f.removed = static_cast<uint32_t>(in.below(1u << 16));
                counts = std::to_string(f.added) + '\t' + std::to_string(f.removed) + '\t';
            }
            // A rename leaves the path after the counts empty and then gives both names, for
            // example 3, tab, 1, tab, NUL, old, NUL, new, NUL. An empty from reliably means no
            // rename, because path_of never returns an empty string.
            numstat +=
                from.empty() ? counts + path + '\0' : counts + '\0' + from + '\0' + path + '\0';
        }
        f.path = utf8_lossy(path);
        want.push_back(std::move(f));
    }
    const auto got = parse_commit_files(raw + numstat);
    check(got.size() == want.size());
    for (size_t i = 0; i < n; ++i) {
        const auto &g = got[i], &w = want[i];
        check(g.path == w.path && g.original_path == w.original_path && g.status == w.status &&
              g.added == w.added && g.removed == w.removed && g.binary == w.binary);
    }
}

// Each returned file needs a raw header, and a header can start only with a colon at the beginning
// or right after a NUL. A path that begins with a colon is counted as well, so the total is an
// upper bound.
void files_properties(std::string_view bytes) {
    size_t headers = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == ':' && (at == 0 || bytes[at - 1] == '\0')) ++headers;
    }
    const auto files = parse_commit_files(bytes);
    check(files.size() <= headers);
    for (const auto& f : files) {
        check(valid(f.path) && (!f.original_path || valid(*f.original_path)));
        check(!f.binary || (f.added == 0 && f.removed == 0));
    }
}

}  // namespace

// Even remainders hand the remaining bytes straight to a reader, and odd ones use them as choices
// for generated output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    switch (in.byte() % 6) {
        case 0: {
            const auto bytes = in.rest();
            // The first input has already given up its bytes, so the cut and piece sizes are drawn
            // from a second one that starts again at the beginning of the same data.
            Input choices(data, size);
            status_properties(bytes, choices);
            break;
        }
        case 1:
            status_generated(in);
            break;
        case 2:
            log_properties(in.rest());
            break;
        case 3:
            log_generated(in);
            break;
        case 4:
            files_properties(in.rest());
            break;
        default:
            files_generated(in);
            break;
    }
    return 0;
}
