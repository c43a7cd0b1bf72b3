/*
 * Reads one level of a folder and answers it as a sorted JSON array, either of full entries with
 * size, time and git state or of bare sub-folder names. Both listings map the path and hand
 * each_entry a visitor that filters and collects, while each_entry opens the folder and keeps
 * asking whether the caller still waits. Names are ordered by a Unicode lower-cased key, made by
 * decoding UTF-8, lowering each code point and encoding it again. Git marks are applied after
 * collecting and before sorting, because they are matched to entries by position.
 */
#include "modules/fs/read_dir.hpp"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/fs/fs_internal.hpp"
#include "modules/fs/host_path.hpp"
#include "modules/search/ignore.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using internal::DirHandle;
using internal::mtime_ms;
using workspace::WorkspaceEnv;

std::shared_ptr<spdlog::logger> tree_log() {
    static auto logger = log::get("tavro_lib::modules::fs::tree");
    return logger;
}

// These values are not the listing order, which comes from rank(). Symlink is kept for entries
// that lstat finds but stat cannot follow; a link that resolves takes the kind of its target.
enum class Kind : uint8_t { File = 0, Dir = 1, Symlink = 2 };

int rank(Kind k) {
    switch (k) {
        case Kind::Dir:
            return 0;
        case Kind::Symlink:
            return 1;
        case Kind::File:
            return 2;
    }
    return 2;
}

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Dir:
            return "dir";
        case Kind::Symlink:
            return "symlink";
        case Kind::File:
            return "file";
    }
    return "file";
}

// One collected row. The lowered key is computed once when the row is made, so the sort does not
// decode and lower names at each comparison.
struct Entry {
    std::string name;
    std::string key;  // lower-cased name
    Kind kind = Kind::File;
    uint64_t size = 0;
    uint64_t mtime = 0;
    bool own_dir = false;  // a folder itself, not through a link (what git's rules see)
    bool gitignored = false;
};

bool is_hidden(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// ---- lower case -----------------------------------------------------------------------------

// The case tables of the C.UTF-8 locale, whatever locale the process runs in.
locale_t utf8_ctype() {
    // Built once and kept for the life of the process. It is null if the system lacks this locale,
    // so users must test it: is_cased and lower_name then handle ASCII letters only.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

// Trusts the lead byte for the length and does not validate, so callers pass valid UTF-8. For
// example C3 89 gives (0x03 << 6) | 0x09 = 0xC9.
std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the string is taken as a single byte, which keeps the
        // loop below from reading past the end.
        if (i + static_cast<size_t>(len) > s.size()) len = 1;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

bool is_cased(char32_t c) {
    const locale_t loc = utf8_ctype();
    if (!loc) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const auto w = static_cast<wint_t>(c);
    return iswupper_l(w, loc) || iswlower_l(w, loc);
}

// The characters the final-sigma rule looks through: word-inner punctuation, modifier
// letters and symbols, combining marks and format characters.
bool is_case_ignorable(char32_t c) {
    switch (c) {
        case 0x27:
        case 0x2E:
        case 0x3A:
        case 0x5E:
        case 0x60:
        case 0xA8:
        case 0xAD:
        case 0xAF:
        case 0xB4:
        case 0xB7:
        case 0xB8:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
            return true;
        default:
            break;
    }
    return (c >= 0x02B0 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
           (c >= 0x0591 && c <= 0x05BD) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}

// Capital sigma at the end of a word lowers to the final form.
bool final_sigma_at(const std::vector<char32_t>& cps, size_t i) {
    // Looks back for the nearest character that is not ignorable; the sigma can be final only if
    // that one is cased. A sigma standing alone or starting a word therefore gets the ordinary
    // form.
    size_t j = i;
    bool before = false;
    while (j > 0) {
        --j;
        if (is_case_ignorable(cps[j])) continue;
        before = is_cased(cps[j]);
        break;
    }
    if (!before) return false;
    // The same search forwards: a cased character means the word goes on. In "ΑΣ.txt" the dot is
    // looked through and the t is cased, so the sigma is not final; in "ΑΣ 1" the space ends the
    // word and it is.
    for (size_t k = i + 1; k < cps.size(); ++k) {
        if (is_case_ignorable(cps[k])) continue;
        return !is_cased(cps[k]);
    }
    return true;
}

// ---- git ignore rules -----------------------------------------------------------------------

// A ".git" folder or file (links followed) in the folder or one of its parents.
bool inside_repository(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::path dir = stdfs::absolute(folder, ec);
    if (ec) return false;
    // Folds "." and ".." away, as parent_path() only cuts the last component: from "/a/b/.." it
    // would climb to "/a/b", which is not a parent.
    dir = dir.lexically_normal();
    for (;;) {
        struct stat st {};
        if (::stat((dir / ".git").c_str(), &st) == 0) return true;
        stdfs::path parent = dir.parent_path();
        // The root is its own parent, which is what ends the climb.
        if (parent.empty() || parent == dir) return false;
        dir = std::move(parent);
    }
}

// The folder's own name, as the last component of its path.
std::string own_name(const stdfs::path& folder) {
    // filename() of "/a/b/" is empty, so trailing slashes are cut first; a lone "/" is kept.
    std::string s = folder.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return stdfs::path(s).filename().string();
}

// Opens the folder for listing: nullptr with errno set on failure.
DirHandle open_dir(const HostPath& host) {
    if (!host.usable) {
        // each_entry builds its error text from errno, so a path that is never opened has to set
        // it too.
        errno = ENOENT;
        return nullptr;
    }
    return DirHandle(::opendir(host.path.c_str()));
}

// Asks the caller once every `kWantedEvery` entries.
constexpr size_t kWantedEvery = 256;

// A count of 0 asks at once, which is how callers check between phases; after that the 256th,
// 512th and so on ask. An empty function is tested first because calling it would throw.
bool gone(const StillWanted& wanted, size_t seen) {
    return wanted && seen % kWantedEvery == 0 && !wanted();
}

// The next entry other than "." and ".."; nullptr at the end. Read errors end the listing.
const dirent* next_entry(DIR* d) {
    for (;;) {
        // The entry belongs to the directory stream and may be overwritten by the next readdir, so
        // visitors copy the name.
        const dirent* e = ::readdir(d);
        if (e == nullptr) return nullptr;
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        return e;
    }
}

// Calls `visit(entry)` for each entry of the folder, asking the caller between entries. A
// folder that cannot be opened answers its error text (logged under `what`).
template <class Visit>
Status each_entry(const HostPath& host, const StillWanted& wanted, const char* what, Visit visit) {
    if (gone(wanted, 0)) return fail(kCallerGone);
    DirHandle dir = open_dir(host);
    if (!dir) {
        // Taken before anything else runs, since later calls may change errno.
        const std::string text = internal::at_path(last_os_error_text(), host.text());
        tree_log()->debug("{}({}) failed: {}", what, host.text(), text);
        return fail(text);
    }
    size_t seen = 0;
    while (const dirent* e = next_entry(dir.get())) {
        // Counts entries the visitor will skip as well, so a folder full of hidden files can still
        // be abandoned.
        if (gone(wanted, ++seen)) return fail(kCallerGone);
        visit(*e);
    }
    return {};
}

}  // namespace

std::string lower_name(const std::string& name) {
    const std::vector<char32_t> cps = decode(name);
    const locale_t loc = utf8_ctype();
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        // Handled apart because towlower_l maps one character to one, while this becomes two:
        // bytes C4 B0 turn into 69 CC 87.
        if (c == 0x0130) {  // İ lowers to i and a combining dot
            text::append_utf8(out, U'i');
            text::append_utf8(out, 0x0307);
            continue;
        }
        if (c == 0x03A3) {
            text::append_utf8(out, final_sigma_at(cps, i) ? 0x03C2 : 0x03C3);
            continue;
        }
        if (c < 0x80) {
            out += text::ascii_lower(static_cast<char>(c));
            continue;
        }
        const char32_t lower =
            loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
        text::append_utf8(out, lower);
    }
    return out;
}

bool name_less(const std::string& a, const std::string& b) {
    return lower_name(a) < lower_name(b);
}

Result<Json> fs_read_dir(const ReadDirArgs& a, const StillWanted& wanted) {
    const HostPath host = map_path(a.path, a.workspace);
    std::vector<Entry> entries;
    auto listed = each_entry(host, wanted, "fs_read_dir", [&](const dirent& e) {
        std::string name = e.d_name;
        if (!text::is_valid_utf8(name)) return;
        const stdfs::path full = host.path / name;
        Entry entry;
        struct stat st {};
        // stat follows links, so a link to a folder becomes a Dir here; only when it fails does
        // lstat describe the entry itself.
        if (::stat(full.c_str(), &st) == 0) {
            entry.kind = S_ISDIR(st.st_mode) ? Kind::Dir : Kind::File;
            entry.size = entry.kind == Kind::Dir ? 0 : static_cast<uint64_t>(st.st_size);
            entry.mtime = mtime_ms(st);
        } else if (::lstat(full.c_str(), &st) == 0) {
            // A dangling link, or an entry the process may not resolve.
            entry.kind = Kind::Symlink;
            entry.size = static_cast<uint64_t>(st.st_size);
            entry.mtime = mtime_ms(st);
        } else {
            return;  // gone since it was listed
        }
        if (is_hidden(name) && !a.show_hidden) return;
        // d_type describes the entry itself, not a link's target. File systems that do not fill it
        // in report DT_UNKNOWN and need an lstat, which overwrites st; size and mtime must be
        // copied out before this point.
        entry.own_dir =
            e.d_type == DT_DIR ||
            (e.d_type == DT_UNKNOWN && ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        // Must come before the name is moved away on the next line.
        entry.key = lower_name(name);
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    });
    if (!listed) return listed.take_error();

    if (gone(wanted, 0)) return fail(kCallerGone);
    if (a.git_decorations.value_or(false) && !entries.empty() && inside_repository(host.path)) {
        std::vector<search::ListedEntry> listed;
        // Built in the order of entries, so that index i means the same entry in both and in the
        // answer. Sorting entries before the marks are copied would put them on the wrong rows.
        listed.reserve(entries.size());
        for (const auto& e : entries) listed.push_back({e.name, e.own_dir});
        if (const auto ignored = search::git_ignored_entries(host.path, listed)) {
            // An entry named like the folder itself is never marked.
            const std::string self = own_name(host.path);
            for (size_t i = 0; i < entries.size(); ++i)
                entries[i].gitignored = entries[i].name != self && (*ignored)[i];
        }
    }

    // Equal keys, such as "README" and "readme", keep the order in which the folder returned them.
    // Keys compare as bytes, which for UTF-8 is code point order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int ra = rank(a.kind), rb = rank(b.kind);
        if (ra != rb) return ra < rb;
        return a.key < b.key;
    });

    if (gone(wanted, 0)) return fail(kCallerGone);
    Json reply = Json::array();
    for (const auto& e : entries) {
        Json item = Json::object();
        item["name"] = e.name;
        item["kind"] = kind_name(e.kind);
        item["size"] = e.size;
        item["mtime"] = e.mtime;
        item["gitignored"] = e.gitignored;
        reply.push_back(std::move(item));
    }
    return reply;
}

Result<Json> list_subdirs(const ListSubdirsArgs& a, const StillWanted& wanted) {
    const HostPath host = map_path(a.path, a.workspace);
    std::vector<std::pair<std::string, std::string>> found;  // {lower-cased, name}
    auto listed = each_entry(host, wanted, "list_subdirs", [&](const dirent& e) {
        std::string name = e.d_name;
        const stdfs::path full = host.path / name;
        unsigned char type = e.d_type;
        // Only an unknown type costs an lstat here; DT_REG then stands for anything that is
        // neither a folder nor a link.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0) return;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        // A link counts only if its target is a folder, so dangling links and links to files are
        // dropped.
        if (type == DT_LNK) {
            struct stat st {};
            if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        } else if (type != DT_DIR) {
            return;
        }
        if (!text::is_valid_utf8(name)) return;
        if (is_hidden(name) && !a.show_hidden) return;
        // Both arguments are evaluated before the pair is built, and std::move is only a cast, so
        // lower_name still sees the whole name.
        found.emplace_back(lower_name(name), std::move(name));
    });
    if (!listed) return listed.take_error();

    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json reply = Json::array();
    // The lowered keys served only the sort; the reply carries the names as they are on disk.
    for (auto& f : found) reply.push_back(std::move(f.second));
    return reply;
}

}  // namespace tavro::fs
