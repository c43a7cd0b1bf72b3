/*
 * Installs, removes and detects the hook entries that make coding agents report their state to a
 * Tavro terminal. The text functions work on the settings as a string: they check the JSON, locate
 * its spans and collect byte edits, so whatever is not edited keeps its formatting. The agent_*
 * functions wrap them with file access: find the agent's file, read it, compute the new text and
 * replace the file only if the text changed. Entries of ours are recognised by marker strings
 * inside their commands, so the commands written and the markers searched for must change
 * together.
 */
#include "modules/agent/hooks.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "modules/agent/json_spans.hpp"
#include "platform/folders.hpp"

namespace tavro::agent {
namespace fs = std::filesystem;
using nlohmann::json;  // sorted keys: the entries we write come out in a fixed order

namespace {

// Each agent maps three event names of its own onto the same states: working, attention and
// finished. The table has static storage, which is why find_agent can hand out pointers into it.
constexpr std::array<AgentHookSpec, 3> kAgents = {{
    {"claude",
     ".claude",
     "settings.json",
     {{{"UserPromptSubmit", "working"}, {"Notification", "attention"}, {"Stop", "finished"}}},
     false,
     false},
    {"codex",
     ".codex",
     "hooks.json",
     {{{"UserPromptSubmit", "working"}, {"PermissionRequest", "attention"}, {"Stop", "finished"}}},
     false,
     true},
    {"gemini",
     ".gemini",
     "settings.json",
     {{{"BeforeAgent", "working"}, {"Notification", "attention"}, {"AfterAgent", "finished"}}},
     true,
     true},
}};

// An entry whose command holds one of these counts as ours. If hook_command came to write a
// command without such a marker, enabling twice would stack up entries and disabling would leave
// them behind.
constexpr std::array<std::string_view, 3> kOwnMarkers = {"notify;Tavro;", "tavro;notify",
                                                         "__tavro_notify"};

// Narrower than kOwnMarkers, as it names the state too: "__tavro_notify codex working" in the
// program form, "notify;Tavro;working" in the other. It has to remain a literal piece of what
// hook_command returns, or hooks_installed would never find it.
std::string status_marker(const AgentHookSpec& spec, std::string_view state) {
    if (spec.program_form) return fmt::format("__tavro_notify {} {}", spec.agent, state);
    return fmt::format("notify;Tavro;{}", state);
}

// An entry this system wrote: some hook object's command carries one of our markers.
bool is_own_entry(const json& entry) {
    if (!entry.is_object()) return false;
    auto hooks = entry.find("hooks");
    if (hooks == entry.end() || !hooks->is_array() || hooks->empty()) return false;
    for (const json& h : *hooks) {
        // A malformed hook is skipped and does not end the search, since a later one in the same
        // list may still be ours.
        if (!h.is_object()) continue;
        auto cmd = h.find("command");
        if (cmd == h.end() || !cmd->is_string()) continue;
        const auto& s = cmd->get_ref<const std::string&>();
        for (const auto marker : kOwnMarkers) {
            // One match decides for the whole entry, including other hooks that share its list.
            if (s.find(marker) != std::string::npos) return true;
        }
    }
    return false;
}

// Entries that survive in the agent's own event lists: foreign, well-formed ones.
bool keep_entry(const json& entry) {
    // A discarded value from parse_span is not an object either, so an element that fails to parse
    // is dropped here.
    if (!entry.is_object() || is_own_entry(entry)) return false;
    auto hooks = entry.find("hooks");
    return hooks != entry.end() && hooks->is_array() && !hooks->empty();
}

json own_entry(const AgentHookSpec& spec, const HookEvent& ev, const std::string& exe) {
    // json::array is spelled out because nlohmann can read a bare brace list as an object or as a
    // copy of its single element. The result is {"hooks": [{"type": "command", "command": ...}]}.
    json entry = {{"hooks", json::array({{{"type", "command"},
                                          {"command", hook_command(spec, ev.state, exe)}}})}};
    if (spec.matcher) entry["matcher"] = "*";
    return entry;
}

json own_hooks(const AgentHookSpec& spec, const std::string& exe) {
    json hooks = json::object();
    for (const auto& ev : spec.events) hooks[ev.event] = json::array({own_entry(spec, ev, exe)});
    return hooks;
}

// How the file is written: one line per member with its indentation, or all on one line.
struct Style {
    bool pretty = true;
    std::string unit = "  ";
    // Holds the colon with the blanks around it. It is used for the keys this code joins by hand;
    // keys inside a serialized value get the library's own spacing.
    std::string colon = ": ";
};

// An empty run counts as blank, so a key at column 0 has the indentation "" and not none.
bool is_blank_run(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// The indentation of the line that `at` starts, when only blanks stand before it.
std::optional<std::string> line_indent(std::string_view text, size_t at) {
    // Searches backwards from the byte before `at`; the test for 0 keeps the subtraction from
    // wrapping, and `nl >= at` then rejects a newline found at position 0 itself. In "{\n  \"a\""
    // the key starts at 4 and the newline is at 1, so the two bytes between them are the
    // indentation.
    const size_t nl = text.rfind('\n', at == 0 ? 0 : at - 1);
    if (nl == std::string_view::npos || nl >= at) return std::nullopt;
    const std::string_view before = text.substr(nl + 1, at - nl - 1);
    if (!is_blank_run(before)) return std::nullopt;
    return std::string(before);
}

Style detect_style(std::string_view text, const SpanNode& root) {
    Style s;
    // An empty object takes the common layout: one member per line.
    s.pretty = root.members.empty() ||
               text.substr(root.begin, root.end - root.begin).find('\n') != std::string_view::npos;
    if (!root.members.empty()) {
        const auto& first = root.members.front();
        // Members at column 0 give an empty indentation, which is no usable unit, so the default
        // of two spaces stays.
        if (auto indent = line_indent(text, first.key_begin); indent && !indent->empty()) {
            s.unit = *indent;
        }
        // The bytes between key and value, such as " : ". They are adopted only if nothing but
        // spaces and tabs is left once the colon is taken out; a line break there keeps the
        // default.
        const std::string_view colon =
            text.substr(first.key_end, first.value->begin - first.key_end);
        if (is_blank_run(std::string(colon).erase(colon.find(':'), 1))) s.colon = colon;
    }
    // Comes last so that a one-line document gets the compact colon whatever its first member
    // uses.
    if (!s.pretty) s.colon = ":";
    return s;
}

// The indentation of the members or elements of `node`, whose own line is indented by `outer`.
std::string inner_indent(std::string_view text, const SpanNode& node, const std::string& outer,
                         const Style& style) {
    // A child that starts its own line sets the indentation for its new siblings. If the node is
    // empty or its first child shares a line with other text, one unit is added to `outer`: "  "
    // becomes "    " with a two-space unit.
    size_t first = std::string::npos;
    if (!node.members.empty()) first = node.members.front().key_begin;
    if (!node.elements.empty()) first = node.elements.front()->begin;
    if (first != std::string::npos) {
        if (auto indent = line_indent(text, first)) return *indent;
    }
    return outer + style.unit;
}

// A value of ours as text, starting on a line indented by `indent`.
std::string serialize(const json& value, const std::string& indent, const Style& style) {
    // The `replace` handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    if (!style.pretty) return value.dump(-1, ' ', false, json::error_handler_t::replace);
    // dump() takes one fill character and a count, so a unit that mixes tabs and spaces cannot be
    // passed on and falls back to two spaces.
    const bool uniform = !style.unit.empty() &&
                         style.unit.find_first_not_of(style.unit.front()) == std::string::npos;
    const std::string dumped =
        uniform ? value.dump(static_cast<int>(style.unit.size()), style.unit.front(), false,
                             json::error_handler_t::replace)
                : value.dump(2, ' ', false, json::error_handler_t::replace);
    std::string out;
    // Newlines inside strings are escaped by dump(), so each raw one is a layout break and can be
    // followed by the indentation. The first line gets none because it continues a line already
    // begun.
    for (const char c : dumped) {
        out.push_back(c);
        if (c == '\n') out += indent;
    }
    return out;
}

std::string key_text(std::string_view key) {
    return json(std::string(key)).dump();
}

// One member or element of a container, by its bytes: [begin, end).
struct Item {
    size_t begin, end;
};

// Removes the items not kept, taking the separator on the side that keeps the rest well formed.
// At least one item must be kept.
void remove_items(TextEdits& edits, const std::vector<Item>& items, const std::vector<bool>& keep) {
    // Once an item has been kept, a dropped one takes the comma before it; until then it takes the
    // comma after it. With [a,b,c] and only b kept, "a," and ",c" go and [b] remains. The index i
    // + 1 is in range because, with nothing kept so far, a kept item must still follow.
    // Neighbouring ranges touch but do not overlap.
    bool kept_before = false;
    for (size_t i = 0; i < items.size(); ++i) {
        if (keep[i]) {
            kept_before = true;
            continue;
        }
        if (kept_before) {
            edits.replace(items[i - 1].end, items[i].end, "");
        } else {
            edits.replace(items[i].begin, items[i + 1].begin, "");
        }
    }
}

// The text that appends `value_text` after the item ending at `at` of a container.
std::string append_text(const std::string& indent, const std::string& value_text,
                        const Style& style) {
    // Begins with the comma, so it fits only behind an existing item; an empty container needs
    // fill_text.
    return style.pretty ? ",\n" + indent + value_text : "," + value_text;
}

// The body of an empty container filled with `lines` (each already serialized).
std::string fill_text(const std::vector<std::string>& lines, const std::string& indent,
                      const std::string& closing, const Style& style) {
    // Commas go only between lines, and `closing` is the indentation of the bracket that ends the
    // container. Filling {} with one member in the pretty style gives a newline, the indented
    // member, and a newline before the brace.
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ",";
        if (style.pretty) out += "\n" + indent;
        out += lines[i];
    }
    if (style.pretty) out += "\n" + closing;
    return out;
}

std::vector<Item> member_items(const SpanNode& obj) {
    std::vector<Item> items;
    // The range starts at the key, so removing a member takes its key along with its value.
    for (const auto& m : obj.members) items.push_back({m.key_begin, m.value->end});
    return items;
}

std::vector<Item> element_items(const SpanNode& arr) {
    std::vector<Item> items;
    for (const auto& e : arr.elements) items.push_back({e->begin, e->end});
    return items;
}

json parse_span(std::string_view text, const SpanNode& node) {
    // The last argument turns exceptions off: a failed parse answers a discarded value, which
    // keep_entry rejects.
    return json::parse(text.substr(node.begin, node.end - node.begin), nullptr, false);
}

Result<void> check_json(std::string_view text, const std::string& path) {
    // The reader takes a NUL byte for the end of the text and would accept what stands before
    // it; the agents' own readers refuse the file, and so must we.
    if (text.find('\0') != std::string_view::npos) {
        return fail(
            fmt::format("{} is not valid JSON (it holds a NUL byte); refusing to overwrite", path));
    }
    try {
        // Only whether it parses, and the parser's own words when it does not.
        [[maybe_unused]] const json parsed = json::parse(text);
    } catch (const std::exception& e) {
        std::string what = e.what();
        // Cuts the library's tag, as in "[json.exception.parse_error.101] parse error at ...", so
        // that the message shows only the readable part.
        if (what.starts_with("[json.exception.")) {
            if (const size_t close = what.find("] "); close != std::string::npos)
                what.erase(0, close + 2);
        }
        return fail(fmt::format("{} is not valid JSON ({}); refusing to overwrite", path, what));
    }
    return {};
}

// Keys are sorted and the layout is fixed, so the same agent and executable give the same bytes
// each time.
std::string fresh_document(const AgentHookSpec& spec, const std::string& exe) {
    const json doc = {{"hooks", own_hooks(spec, exe)}};
    return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

// The byte-order mark the file starts with, kept in front of whatever is written back.
std::string_view leading_bom(std::string_view text) {
    return text.starts_with(kUtf8Bom) ? kUtf8Bom : std::string_view();
}

// Valid JSON whose spans could not be found: writing it anew would lose the user's bytes.
Error unreadable_spans(const std::string& path) {
    return fail(fmt::format("{} could not be read for editing; refusing to overwrite", path));
}

std::string own_executable() {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminator and truncates silently, so a completely filled buffer may hold a
    // cut path. That case and a failure both fall back to the bare name, which the shell looks up
    // in PATH when the hook runs.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "tavro";
    buf.resize(static_cast<size_t>(n));
    return text::utf8_lossy(buf);
}

// The file's bytes; nothing when it does not exist.
Result<std::optional<std::string>> read_settings(const fs::path& path) {
    auto read = read_file(path, SIZE_MAX);
    // Tested before the general failure, so that a missing file is an empty optional and callers
    // can tell it from an unreadable one.
    if (read.error == ENOENT) return std::optional<std::string>();
    if (read.error == kNotRegularFile) {
        return fail(fmt::format("read {}: not a regular file", path.string()));
    }
    if (!read) return fail(fmt::format("read {}: {}", path.string(), os_error_text(read.error)));
    if (!text::is_valid_utf8(read.bytes)) {
        return fail(fmt::format("read {}: stream did not contain valid UTF-8", path.string()));
    }
    return std::optional<std::string>(std::move(read.bytes));
}

// Replaces the file by a rename of a sibling written first. A symlink is written through to
// its target; an existing file keeps its mode, a new one is private to the user.
Result<void> replace_settings(const fs::path& path, const std::string& content) {
    fs::path target = path;
    std::error_code ec;
    // Renaming onto the link itself would put a regular file in its place. weakly_canonical also
    // resolves a path whose last parts do not exist yet, so a link to a file not yet created can
    // be written through.
    if (fs::is_symlink(path, ec)) {
        target = fs::weakly_canonical(path, ec);
        if (ec) return fail(fmt::format("write {}: {}", path.string(), os_error_text(ec)));
    }
    // An existing file keeps its mode; a new one is private.
    AtomicWriteOptions options;
    // For settings.json the prefix is "settings.tavro-tmp.", taken from the resolved target and
    // not from the link's name.
    options.temp_prefix = target.stem().string() + ".tavro-tmp.";
    const auto failed = write_file_atomic(target, content, options);
    if (!failed) return {};
    const std::string err = os_error_text(failed->error);
    // A failed rename is reported against the settings file, an earlier failed step against the
    // temporary file it concerned.
    if (failed->step == AtomicWriteError::Step::Rename) {
        return fail(fmt::format("rename into {}: {}", path.string(), err));
    }
    return fail(fmt::format("write {}: {}", failed->temp.string(), err));
}

struct Located {
    const AgentHookSpec* spec;
    fs::path folder, file;
};

Result<Located> locate(const HookHost& host, const std::string& agent) {
    const AgentHookSpec* spec = find_agent(agent);
    if (!spec) return fail("unknown agent " + agent);
    if (!host.home) return fail("could not resolve home dir");
    const fs::path folder = *host.home / spec->folder;
    return Located{spec, folder, folder / spec->file};
}

}  // namespace

const AgentHookSpec* find_agent(std::string_view name) {
    for (const auto& a : kAgents) {
        if (name == a.agent) return &a;
    }
    return nullptr;
}

std::string quote_program(const std::string& exe) {
    // Double quotes are enough unless the path holds a character that stays special to the shell
    // inside them. Otherwise single quotes are used, where only the single quote needs care: it
    // closes the string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    if (exe.find_first_of("\"$`\\\n") == std::string::npos) return "\"" + exe + "\"";
    std::string out = "'";
    for (const char c : exe) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string hook_command(const AgentHookSpec& spec, std::string_view state,
                         const std::string& exe) {
    if (spec.program_form) {
        return fmt::format("{} __tavro_notify {} {}", quote_program(exe), spec.agent, state);
    }
    return fmt::format(
        "[ -n \"$TAVRO_TERMINAL\" ] && printf "
        "'{{\"terminalSequence\":\"\\\\u001b]777;notify;Tavro;{}\\\\u0007\"}}' || true",
        state);
}

Result<std::string> enable_hooks_text(std::string_view original, const AgentHookSpec& spec,
                                      const std::string& exe, const std::string& path) {
    const std::string bom(leading_bom(original));
    // The mark is skipped only for this blank test. Later spans are offsets into `original`, mark
    // included, so the edits leave it where it is.
    if (text::trim_unicode(original.substr(bom.size())).empty()) {
        return bom + fresh_document(spec, exe);
    }
    if (auto ok = check_json(original, path); !ok) return ok.take_error();
    const auto root = scan_json(original);
    if (!root) return unreadable_spans(path);
    // Valid JSON of another kind, such as a list or null, has no place for a "hooks" key and is
    // replaced as a whole.
    if (root->kind != SpanNode::Kind::Object) return bom + fresh_document(spec, exe);

    const Style style = detect_style(original, *root);
    const std::string root_indent = inner_indent(original, *root, "", style);
    TextEdits edits;
    const SpanNode::Member* hooks = root->find("hooks");

    if (!hooks) {
        const std::string member =
            key_text("hooks") + style.colon + serialize(own_hooks(spec, exe), root_indent, style);
        if (root->members.empty()) {
            // begin + 1 and end - 1 leave the braces standing and replace only what is between
            // them.
            edits.replace(root->begin + 1, root->end - 1,
                          fill_text({member}, root_indent, "", style));
        } else {
            edits.insert(root->members.back().value->end, append_text(root_indent, member, style));
        }
        return edits.apply(original);
    }
    const SpanNode& h = *hooks->value;
    if (h.kind != SpanNode::Kind::Object) {
        edits.replace(h.begin, h.end, serialize(own_hooks(spec, exe), root_indent, style));
        return edits.apply(original);
    }

    const std::string event_indent = inner_indent(original, h, root_indent, style);
    // New events are gathered and written in one edit after the loop: they all belong at the same
    // place, and an empty `hooks` object needs its commas placed differently from a filled one.
    std::vector<std::string> missing;
    for (const auto& ev : spec.events) {
        const json entry = own_entry(spec, ev, exe);
        const SpanNode::Member* m = h.find(ev.event);
        if (!m) {
            missing.push_back(key_text(ev.event) + style.colon +
                              serialize(json::array({entry}), event_indent, style));
            continue;
        }
        const SpanNode& arr = *m->value;
        if (arr.kind != SpanNode::Kind::Array) {
            edits.replace(arr.begin, arr.end, serialize(json::array({entry}), event_indent, style));
            continue;
        }
        std::vector<bool> keep;
        for (const auto& e : arr.elements) keep.push_back(keep_entry(parse_span(original, *e)));
        // The element count stands for "none kept". Otherwise this becomes the index of the last
        // foreign entry, behind which ours is added.
        size_t last_kept = arr.elements.size();
        for (size_t i = 0; i < keep.size(); ++i) {
            if (keep[i]) last_kept = i;
        }
        // With no foreign entry left the whole list is rewritten. This also meets the condition of
        // remove_items, which needs one kept item.
        if (last_kept == arr.elements.size()) {
            edits.replace(arr.begin, arr.end, serialize(json::array({entry}), event_indent, style));
            continue;
        }
        const std::string entry_indent = inner_indent(original, arr, event_indent, style);
        // Earlier entries of ours are taken out and one current entry is added, so enabling again
        // does not pile up duplicates and a changed executable path is brought up to date.
        remove_items(edits, element_items(arr), keep);
        edits.insert(arr.elements[last_kept]->end,
                     append_text(entry_indent, serialize(entry, entry_indent, style), style));
    }
    if (!missing.empty()) {
        if (h.members.empty()) {
            edits.replace(h.begin + 1, h.end - 1,
                          fill_text(missing, event_indent, root_indent, style));
        } else {
            std::string added;
            for (const auto& m : missing) added += append_text(event_indent, m, style);
            edits.insert(h.members.back().value->end, added);
        }
    }
    return edits.apply(original);
}

Result<std::string> disable_hooks_text(std::string_view original, const AgentHookSpec& spec,
                                       const std::string& path) {
    const std::string bom(leading_bom(original));
    if (text::trim_unicode(original.substr(bom.size())).empty()) return bom + "{}";
    if (auto ok = check_json(original, path); !ok) return ok.take_error();
    const auto root = scan_json(original);
    if (!root) return unreadable_spans(path);
    // Returning the text as it came lets the caller see that nothing changed and leave the file
    // alone.
    if (root->kind != SpanNode::Kind::Object) return std::string(original);
    const SpanNode::Member* hooks = root->find("hooks");
    if (!hooks || hooks->value->kind != SpanNode::Kind::Object) return std::string(original);
    const SpanNode& h = *hooks->value;

    std::set<std::string_view> events;
    for (const auto& ev : spec.events) events.insert(ev.event);
    // Element and member removals never overlap: a member's range holds only itself and a
    // separator, and element edits stay inside members that remain.
    TextEdits edits;
    std::vector<bool> keep_member(h.members.size(), true);
    bool any_member = false;
    for (size_t i = 0; i < h.members.size(); ++i) {
        const auto& m = h.members[i];
        const SpanNode& arr = *m.value;
        // Only this agent's own events are searched. Other events, and values that are not lists,
        // stay as they are and count as remaining members.
        if (events.contains(m.key) && arr.kind == SpanNode::Kind::Array) {
            std::vector<bool> keep;
            bool any = false, all = true;
            for (const auto& e : arr.elements) {
                keep.push_back(keep_entry(parse_span(original, *e)));
                any = any || keep.back();
                all = all && keep.back();
            }
            if (!any) {
                keep_member[i] = false;  // an empty list of the agent's own event goes
                continue;
            }
            if (!all) remove_items(edits, element_items(arr), keep);
        }
        any_member = true;
    }
    // A remaining member means at least one true in keep_member, as remove_items requires. If none
    // remains, the element edits gathered so far are not needed; an already empty `hooks` object
    // takes this way too.
    if (any_member) {
        if (std::find(keep_member.begin(), keep_member.end(), false) != keep_member.end()) {
            remove_items(edits, member_items(h), keep_member);
        }
        return edits.apply(original);
    }

    // Nothing left under `hooks`: the key itself goes.
    TextEdits root_edits;
    // remove_items cannot drop the only member, so the space between the braces is cleared instead
    // and {} remains.
    if (root->members.size() == 1) {
        root_edits.replace(root->begin + 1, root->end - 1, "");
    } else {
        std::vector<bool> keep_root;
        // Compares addresses, so the loop has to bind by reference: a copy of a member would never
        // equal `hooks`, and nothing would be removed.
        for (const auto& m : root->members) keep_root.push_back(&m != hooks);
        remove_items(root_edits, member_items(*root), keep_root);
    }
    return root_edits.apply(original);
}

bool hooks_installed(std::string_view text, const AgentHookSpec& spec) {
    // A plain text search without parsing. The markers hold no character that JSON escapes, so
    // they appear in the file just as in the command. All three states must be found; a partial
    // set counts as not installed.
    for (const auto& ev : spec.events) {
        if (text.find(status_marker(spec, ev.state)) == std::string_view::npos) return false;
    }
    return true;
}

HookHost current_host() {
    return HookHost{platform::home_dir(), own_executable()};
}

Result<Json> agent_enable_hooks(const HookHost& host, const std::string& agent) {
    auto loc = locate(host, agent);
    if (!loc) return loc.take_error();
    std::error_code ec;
    // The folder has to exist before the temporary file can be written next to the settings. An
    // existing folder is no error here.
    fs::create_directories(loc->folder, ec);
    if (ec) return fail(fmt::format("create {}: {}", loc->folder.string(), os_error_text(ec)));
    auto current = read_settings(loc->file);
    if (!current) return current.take_error();
    // A missing file is treated as empty text, which yields a fresh document.
    auto next = enable_hooks_text(current->value_or(""), *loc->spec, host.exe, loc->file.string());
    if (!next) return next.take_error();
    // Skips the write when the text is already right. A missing file has no text to compare and is
    // always written.
    if (*current && **current == *next) return Json(nullptr);
    if (auto ok = replace_settings(loc->file, *next); !ok) return ok.take_error();
    return Json(nullptr);
}

Result<Json> agent_disable_hooks(const HookHost& host, const std::string& agent) {
    auto loc = locate(host, agent);
    if (!loc) return loc.take_error();
    auto current = read_settings(loc->file);
    if (!current) return current.take_error();
    // Without a file there is nothing to remove, and neither file nor folder is created.
    if (!*current) return Json(nullptr);
    auto next = disable_hooks_text(**current, *loc->spec, loc->file.string());
    if (!next) return next.take_error();
    if (**current == *next) return Json(nullptr);
    if (auto ok = replace_settings(loc->file, *next); !ok) return ok.take_error();
    return Json(nullptr);
}

Result<Json> agent_hooks_status(const HookHost& host, const std::string& agent) {
    const AgentHookSpec* spec = find_agent(agent);
    // An unknown agent is simply not installed, whereas enabling and disabling report it as an
    // error.
    if (!spec) return Json(false);
    if (!host.home) return fail("could not resolve home dir");
    auto current = read_settings(*host.home / spec->folder / spec->file);
    if (!current) return current.take_error();
    if (!*current) return Json(false);
    return Json(hooks_installed(**current, *spec));
}

Result<Json> agent_hooks_settings_file(const HookHost& host, const fs::path& folder,
                                       const std::string& agent) {
    const AgentHookSpec* spec = find_agent(agent);
    // This check comes before the name is used in a path, so the file name can only contain an
    // agent from the table.
    if (!spec) return fail("unknown agent " + agent);
    // The same text for every run: one file per agent, replaced whole each time.
    const fs::path file = folder / fmt::format("{}-hooks.json", agent);
    AtomicWriteOptions options;
    options.temp_prefix = fmt::format(".{}-hooks.", agent);
    options.mode = 0600;
    if (const auto failed = write_file_atomic(file, fresh_document(*spec, host.exe), options)) {
        return fail(fmt::format("write {}: {}", file.string(), os_error_text(failed->error)));
    }
    // The path goes back as a JSON string, which must be UTF-8, while a file name may hold any
    // bytes.
    return Json(text::utf8_lossy(file.string()));
}

// The overloads taking HookArgs look up the home folder and executable anew on each call and pass
// them to the overloads above, which take both from their caller.
Result<Json> agent_enable_hooks(const HookArgs& a) {
    return agent_enable_hooks(current_host(), a.agent);
}

Result<Json> agent_disable_hooks(const HookArgs& a) {
    return agent_disable_hooks(current_host(), a.agent);
}

Result<Json> agent_hooks_status(const HookArgs& a) {
    return agent_hooks_status(current_host(), a.agent);
}

// Writes to the temporary folder, so the agent's settings under the home folder are not touched.
Result<Json> agent_hooks_settings_file(const HookArgs& a) {
    return agent_hooks_settings_file(current_host(), platform::temp_dir(), a.agent);
}

}  // namespace tavro::agent
