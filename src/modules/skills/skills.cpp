/*
 * Finds skills under .claude/skills in the home folder, lists them with name and description, and
 * returns the body of a chosen one. Both commands resolve links first and then compare the result
 * with the resolved skills folder, so a path that leads outside is left out of the list or refused
 * on reading. The text is split into front matter and body; listing takes fields from the first,
 * reading returns the second.
 */
#include "modules/skills/skills.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"

namespace tavro::skills {
namespace fs = std::filesystem;

namespace {

// The line starting at `at` without its line end, and where the next one starts.
std::string_view line_at(std::string_view text, size_t at, size_t& next) {
    // A last line without a newline sets `next` to the text's size, which ends the callers' loops.
    // For "a\nb", at 0 gives "a" with next 2, and at 2 gives "b" with next 3.
    const size_t nl = text.find('\n', at);
    next = nl == std::string_view::npos ? text.size() : nl + 1;
    return text.substr(at, (nl == std::string_view::npos ? text.size() : nl) - at);
}

// Nothing when there is no home or no such folder; the list is then empty, while a read fails.
std::optional<fs::path> skills_dir(const std::optional<fs::path>& home) {
    if (!home) return std::nullopt;
    fs::path dir = *home / ".claude" / "skills";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

// The whole file as UTF-8 text, or the system's error text. Only a regular file is read, and
// the open never waits (a FIFO would hold the command thread until someone wrote to it); a
// link as the last component is not followed.
Result<std::string> read_text(const fs::path& p) {
    auto read = read_file(p, SIZE_MAX, {.no_follow = true});
    if (read.error == EISDIR || read.error == kNotRegularFile) {
        return fail("not a regular file: " + text::utf8_lossy(p.string()));
    }
    if (!read) return fail(os_error_text(read.error));
    if (!text::is_valid_utf8(read.bytes)) return fail("stream did not contain valid UTF-8");
    return std::move(read.bytes);
}

std::string fold_blanks(std::string_view s) {
    std::string out;
    for (const auto word : text::split_unicode_whitespace(s)) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

// Inside `root`, compared component by component (the folder itself counts).
bool is_inside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (r->empty()) continue;  // a trailing separator
        if (q == p.end() || *r != *q) return false;
    }
    return true;
}

}  // namespace

// The opening "---" must be the very first line. "---\nname: x\n---\nBody" gives the front "name:
// x\n" and the body "Body". Both are views into `text`, which must outlive them.
FrontMatter split_front_matter(std::string_view text) {
    size_t body_start = 0;
    if (text.starts_with("---\n")) {
        body_start = 4;
    } else if (text.starts_with("---\r\n")) {
        body_start = 5;
    } else {
        return {{}, text};
    }
    size_t at = body_start;
    while (at < text.size()) {
        size_t next = 0;
        std::string_view line = line_at(text, at, next);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "---") return {text.substr(body_start, at - body_start), text.substr(next)};
        at = next;
    }
    // A block that is never closed is no front matter: the whole text, opening line included, is
    // the body.
    return {{}, text};
}

// Not a YAML parser: it takes the first unindented line made of the key and a colon, and returns
// "" when there is none. Whitespace runs in the value become single spaces.
std::string front_matter_field(std::string_view front, std::string_view key) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < front.size();) {
        size_t next = 0;
        std::string_view line = line_at(front, at, next);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = next;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The character after the key must be the colon, so "name" doesn't match "names: x"; the
        // size test keeps that index in range.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        std::string value(text::trim_unicode(line.substr(key.size() + 1)));
        for (size_t k = i + 1; k < lines.size(); ++k) {
            const std::string_view more = lines[k];
            // Indented lines continue the value: "description: Runs" followed by "  the tests"
            // gives "Runs the tests". An empty or unindented line ends it.
            if (more.empty() || (more.front() != ' ' && more.front() != '\t')) break;
            value.push_back(' ');
            value.append(text::trim_unicode(more));
        }
        std::string_view v = text::trim_unicode(value);
        // Quotes go only as a matching pair, and escapes inside them stay as written. The size
        // test keeps a lone quote from counting as both ends.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
            v = v.substr(1, v.size() - 2);
        } else if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
            v = v.substr(1, v.size() - 2);
        }
        return fold_blanks(v);
    }
    return "";
}

Result<Json> list_skills(const std::optional<fs::path>& home) {
    const auto dir = skills_dir(home);
    if (!dir) return Json::array();
    std::error_code ec;
    // The skills folder may itself be reached through a link, so the root is resolved too;
    // otherwise no resolved file would compare as inside it.
    const fs::path root = fs::canonical(*dir, ec);
    if (ec) return fail(os_error_text(ec));
    fs::directory_iterator it(*dir, ec);
    if (ec) return fail(os_error_text(ec));
    struct Row {
        std::string lowered;
        Json info;
    };
    std::vector<Row> rows;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        // A problem with one entry skips that entry and leaves the rest of the list intact.
        if (!it->is_directory(entry_ec) || entry_ec) continue;  // links followed
        const fs::path file = it->path() / "SKILL.md";
        // Listed only where it can be read: inside the skills folder, also through links.
        const fs::path real = fs::canonical(file, entry_ec);
        // canonical also fails when SKILL.md doesn't exist, so folders without one drop out here.
        if (entry_ec || !is_inside(root, real)) continue;
        // The resolved path is read, because read_text refuses a link as the last component and a
        // linked SKILL.md would be lost.
        auto content = read_text(real);
        if (!content) continue;
        const FrontMatter fm = split_front_matter(*content);
        std::string name = front_matter_field(fm.front, "name");
        // Without a name in the front matter, the skill goes by its folder's name.
        if (name.empty()) name = text::utf8_lossy(it->path().filename().string());
        Json info = Json::object();
        info["name"] = name;
        info["description"] = front_matter_field(fm.front, "description");
        info["path"] = text::utf8_lossy(file.string());
        rows.push_back({text::lower_unicode(name), std::move(info)});
    }
    // Directory order is unspecified, so rows are sorted by lower-cased name: "alpha" comes before
    // "Beta".
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.lowered < b.lowered; });
    Json out = Json::array();
    for (auto& r : rows) out.push_back(std::move(r.info));
    return out;
}

Result<Json> read_skill(const std::optional<fs::path>& home, const std::string& path) {
    const auto dir = skills_dir(home);
    if (!dir) return fail("no skills directory");
    std::error_code ec;
    const fs::path root = fs::canonical(*dir, ec);
    if (ec) return fail(os_error_text(ec));
    const fs::path target = fs::canonical(fs::path(path), ec);
    if (ec) return fail(os_error_text(ec));
    // Tested after canonical has resolved links and "..", so the test applies to the file that
    // will really be opened.
    if (!is_inside(root, target)) return fail("path escapes skills directory");
    // The checked path holds no link; a link put there since is not followed.
    auto content = read_text(target);
    if (!content) return content.take_error();
    return Json(std::string(text::trim_unicode(split_front_matter(*content).body)));
}

Result<Json> skills_list(const NoArgs&) {
    return list_skills(platform::home_dir());
}

Result<Json> skills_read(const ReadArgs& a) {
    return read_skill(platform::home_dir(), a.path);
}

}  // namespace tavro::skills
