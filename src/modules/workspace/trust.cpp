/*
 * Decides whether a folder's own files may start programs, and lists what they would start. A
 * question about a folder goes through decision(): it collects the folders whose answers count,
 * takes the nearest kept record under the lock, then compares that record with what is on disk
 * now. set() goes the other way: it looks at the folder first, then stores and saves the record.
 * The records are read from the file on first need, so the methods that look them up call
 * load_locked() first. mu_ guards the file path, the home folder and the records.
 */
#include "modules/workspace/trust.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace tavro::workspace {

namespace fs = std::filesystem;

namespace {

// Agent settings are small; anything larger is not read (and is listed as unreadable).
constexpr size_t kSettingsLimit = 1 << 20;
// 4 << 20 is 4,194,304 bytes; load_locked() takes no records from a file over this limit.
constexpr size_t kTrustFileLimit = 4 << 20;

// Paths are plain bytes here and need not be valid UTF-8, while the card and the JSON file need
// text.
std::string display(const fs::path& p) {
    return text::utf8_lossy(p.native());
}

// A command line for the card: the command and its arguments, each as written.
std::string command_line(const Json& server) {
    // Arguments that are not strings are skipped: {"command": "npx", "args": ["-y", 3, "srv"]}
    // gives "npx -y srv".
    std::string out;
    // operator[] on a const Json requires the key to exist, so contains() has to come first, here
    // and in the functions below.
    if (server.contains("command") && server["command"].is_string())
        out = server["command"].get<std::string>();
    if (server.contains("args") && server["args"].is_array()) {
        for (const auto& a : server["args"]) {
            if (!a.is_string()) continue;
            if (!out.empty()) out += ' ';
            out += a.get<std::string>();
        }
    }
    // The url stands in only when neither a command nor an argument gave any text, as for a server
    // that is reached rather than started.
    if (out.empty() && server.contains("url") && server["url"].is_string())
        out = server["url"].get<std::string>();
    return out;
}

// A server that is an object but has no command, arguments or url is still listed, as its name
// with nothing after the colon.
void add_mcp_servers(const Json& servers, const std::string& source, FolderInspection& out) {
    if (!servers.is_object()) return;
    for (const auto& [name, server] : servers.items()) {
        if (!server.is_object()) continue;
        out.runs.push_back({"mcp", name + ": " + command_line(server), source});
    }
}

// The commands an agent settings file names: hooks, helpers, its own MCP servers and the
// environment it sets for them.
void add_settings(const Json& s, const std::string& source, FolderInspection& out) {
    // Text that failed to parse arrives as a discarded value, which is no object, so it ends here
    // and adds no runs.
    if (!s.is_object()) return;
    if (s.contains("hooks") && s["hooks"].is_object()) {
        // Hooks are nested three deep: event, list of matchers, list of hooks. {"Stop": [{"hooks":
        // [{"command": "a.sh"}]}]} gives "Stop: a.sh". A malformed level is skipped by itself, so
        // its well-formed neighbours are still listed.
        for (const auto& [event, matchers] : s["hooks"].items()) {
            if (!matchers.is_array()) continue;
            for (const auto& m : matchers) {
                if (!m.is_object() || !m.contains("hooks") || !m["hooks"].is_array()) continue;
                for (const auto& h : m["hooks"]) {
                    if (h.is_object() && h.contains("command") && h["command"].is_string())
                        out.runs.push_back(
                            {"hook", event + ": " + h["command"].get<std::string>(), source});
                }
            }
        }
    }
    if (s.contains("apiKeyHelper") && s["apiKeyHelper"].is_string())
        out.runs.push_back({"apiKeyHelper", s["apiKeyHelper"].get<std::string>(), source});
    for (const char* key : {"awsAuthRefresh", "awsCredentialExport", "otelHeadersHelper"}) {
        if (s.contains(key) && s[key].is_string())
            out.runs.push_back(
                {"helper", std::string(key) + ": " + s[key].get<std::string>(), source});
    }
    if (s.contains("statusLine") && s["statusLine"].is_object() &&
        s["statusLine"].contains("command") && s["statusLine"]["command"].is_string()) {
        out.runs.push_back(
            {"helper", "statusLine: " + s["statusLine"]["command"].get<std::string>(), source});
    }
    if (s.contains("mcpServers")) add_mcp_servers(s["mcpServers"], source, out);
    if (s.contains("env") && s["env"].is_object()) {
        for (const auto& [name, value] : s["env"].items()) {
            // Values that are not strings are shown as JSON text, so {"PORT": 80} becomes
            // "PORT=80" instead of being left out of the list.
            out.runs.push_back(
                {"env", name + "=" + (value.is_string() ? value.get<std::string>() : value.dump()),
                 source});
        }
    }
}

// These words are written to the trust file and must stay the ones decision_of() reads, or saved
// answers would be dropped at the next load.
const char* decision_text(TrustDecision d) {
    return d == TrustDecision::Trusted ? "trusted" : "untrusted";
}

// The match is exact and case-sensitive. Anything else gives nothing, and parse_trust_file() then
// skips the entry rather than choosing a decision for it.
std::optional<TrustDecision> decision_of(const Json& value) {
    if (value == "trusted") return TrustDecision::Trusted;
    if (value == "untrusted") return TrustDecision::Untrusted;
    return std::nullopt;
}

// A repository as the file keeps it; nothing when it is not one.
std::optional<RepoIdentity> identity_of(const Json& value) {
    if (!value.is_object() || !value.contains("roots") || !value["roots"].is_array()) {
        return std::nullopt;
    }
    RepoIdentity id;
    for (const auto& r : value["roots"]) {
        // One bad root rejects the whole identity: a shortened list would describe a different
        // repository. A missing origin is fine and stays empty.
        if (!r.is_string()) return std::nullopt;
        id.roots.push_back(r.get<std::string>());
    }
    if (value.contains("origin")) {
        if (!value["origin"].is_string()) return std::nullopt;
        id.origin = value["origin"].get<std::string>();
    }
    return id;
}

// Compares paths as they are written and resolves no links, so both the folder and the home folder
// must be canonical.
bool is_top(const fs::path& folder, const std::optional<fs::path>& home) {
    return folder == folder.root_path() || (home && folder == *home);
}

}  // namespace

std::map<fs::path, TrustRecord> parse_trust_file(std::string_view text) {
    std::map<fs::path, TrustRecord> out;
    // With exceptions off, broken text gives a discarded value; the object check below turns it
    // into an empty map.
    Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("folders") || !doc["folders"].is_object()) return out;
    for (const auto& [folder, value] : doc["folders"].items()) {
        // Only absolute folders without a NUL: anything else names no folder of this machine.
        if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string::npos)
            continue;
        TrustRecord record;
        if (value.is_string()) {
            // The older form: the folder was not looked at when the answer was given.
            const auto d = decision_of(value);
            if (!d) continue;
            record.decision = *d;
            record.identified = false;
        } else if (value.is_object() && value.contains("decision")) {
            const auto d = decision_of(value["decision"]);
            if (!d) continue;
            record.decision = *d;
            // Without a "repository" key the record keeps its defaults: identified, and given for
            // a folder that held no repository.
            if (value.contains("repository")) {
                record.repository = identity_of(value["repository"]);
                // Keeping the record without its identity would turn it into an answer about a
                // plain folder, so the entry is dropped.
                if (!record.repository) continue;  // a repository it cannot tell apart
            }
        } else {
            continue;
        }
        out[fs::path(folder)] = std::move(record);
    }
    return out;
}

std::string render_trust_file(const std::map<fs::path, TrustRecord>& records) {
    Json folders = Json::object();
    for (const auto& [folder, r] : records) {
        // A record not yet tied to an identity goes back in the older string form. Written as an
        // object without a repository, it would be read next time as an answer about a plain
        // folder.
        if (!r.identified) {
            folders[display(folder)] = decision_text(r.decision);
            continue;
        }
        Json entry = {{"decision", decision_text(r.decision)}};
        if (r.repository) {
            entry["repository"] = {{"roots", r.repository->roots},
                                   {"origin", r.repository->origin}};
        }
        folders[display(folder)] = std::move(entry);
    }
    // dump() throws on invalid UTF-8 by default, and an origin may hold any bytes; the replace
    // handler substitutes them so that saving goes on.
    return Json{{"folders", folders}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

FolderInspection inspect_folder(const fs::path& folder, const std::vector<std::string>& programs,
                                const std::optional<fs::path>& home) {
    FolderInspection out;
    const bool at_home = home && folder == *home;
    for (const char* name : {".claude/settings.json", ".claude/settings.local.json", ".mcp.json"}) {
        // The user's own settings: the agent reads them in every folder.
        if (at_home && std::strncmp(name, ".claude/", 8) == 0) continue;
        const fs::path file = folder / name;
        struct stat st {};
        // lstat() looks at the entry itself, so a link whose target is gone still counts as an
        // agent file.
        if (::lstat(file.c_str(), &st) != 0) continue;
        out.has_agent_files = true;
        const auto read = read_file(file, kSettingsLimit);
        const std::string source = display(file);
        // A file that is there but can't be read is listed as a run of its own, so the user sees
        // that its content is unknown.
        if (!read || read.over_limit) {
            out.runs.push_back({"unreadable", source, source});
            continue;
        }
        // The last argument lets the parser skip comments, so a commented settings file still has
        // its commands listed.
        Json doc = Json::parse(read.bytes, nullptr, /*allow_exceptions=*/false, true);
        if (std::strcmp(name, ".mcp.json") == 0) {
            if (doc.is_object() && doc.contains("mcpServers"))
                add_mcp_servers(doc["mcpServers"], source, out);
        } else {
            add_settings(doc, source, out);
        }
    }
    for (const auto& program : programs) {
        // Only a bare file name may be joined below: a name such as "../../tool" would lead out of
        // node_modules/.bin.
        if (program.empty() || program.find('/') != std::string::npos || program == "." ||
            program == "..") {
            continue;
        }
        const fs::path candidate = folder / "node_modules" / ".bin" / program;
        if (is_executable_file(candidate))
            out.runs.push_back({"languageServer", display(candidate), display(candidate)});
    }
    return out;
}

bool is_repository_root(const fs::path& folder) {
    struct stat st {};
    return ::lstat((folder / ".git").c_str(), &st) == 0;
}

// Example with home /home/u and .git in /home/u/p: /home/u/p/src gives /home/u/p/src, then
// /home/u/p. The result holds at least the folder itself, which trust_folder_of() relies on when
// it calls back().
std::vector<fs::path> deciding_folders(const fs::path& canonical,
                                       const std::optional<fs::path>& home) {
    std::vector<fs::path> out = {canonical};
    if (is_top(canonical, home)) return out;
    for (fs::path dir = canonical;;) {
        // Tested before going up, so the repository top is the last folder in the list and an
        // answer from outside a repository never reaches into it.
        if (is_repository_root(dir)) break;
        const fs::path up = dir.parent_path();
        // The parent of "/" is "/" itself, and a relative path runs out into an empty one; both
        // end the walk.
        if (up == dir || up.empty() || is_top(up, home)) break;
        out.push_back(up);
        dir = up;
    }
    return out;
}

fs::path trust_folder_of(const fs::path& canonical, const std::optional<fs::path>& home) {
    const auto folders = deciding_folders(canonical, home);
    // The last folder is either a repository top or just where the walk stopped below home or "/".
    // In the second case the question is about the working folder, not that distant parent.
    return is_repository_root(folders.back()) ? folders.back() : canonical;
}

std::string trust_coverage(const fs::path& folder, const std::optional<fs::path>& home) {
    // Tested before the repository check: a home folder that holds .git still covers only itself,
    // in line with deciding_folders().
    if (is_top(folder, home)) return "folderOnly";
    return is_repository_root(folder) ? "repository" : "folder";
}

FolderTrust::FolderTrust(fs::path file) : file_(std::move(file)) {}

void FolderTrust::use_home(std::optional<fs::path> home) {
    std::lock_guard lock(mu_);
    home_ = std::move(home);
}

// Takes mu_, which is not recursive, so it must not be called with the lock held; decision() calls
// it before locking.
std::optional<fs::path> FolderTrust::home() const {
    std::lock_guard lock(mu_);
    return home_;
}

// The caller holds mu_. loaded_ is set before the read, so a missing or unreadable file is tried
// once and counts as no answers until use_file() resets the flag.
void FolderTrust::load_locked() const {
    if (loaded_) return;
    loaded_ = true;
    if (file_.empty()) return;
    const auto read = read_file(file_, kTrustFileLimit, ReadFileOptions{.no_follow = true});
    if (read && !read.over_limit) records_ = parse_trust_file(read.bytes);
}

Result<void> FolderTrust::save_locked() const {
    if (file_.empty()) return {};
    std::error_code ec;
    // create_directories() returns true only when it made a folder, so the mode of an existing one
    // is left alone. Errors here are not reported on their own; the write below fails if the
    // folder is unusable.
    if (fs::create_directories(file_.parent_path(), ec))
        fs::permissions(file_.parent_path(), fs::perms::owner_all, ec);
    if (auto err = write_file_atomic(file_, render_trust_file(records_))) {
        return fail(fmt::format("Couldn't save the folder trust: {}", os_error_text(err->error)));
    }
    return {};
}

// Must be called without mu_, which it takes itself to store an adopted record. Working on a copy
// of the record also keeps the slow walk through a repository's history outside the lock. An empty
// result means the user has to be asked again.
std::optional<TrustDecision> FolderTrust::check(const fs::path& folder,
                                                const TrustRecord& record) const {
    const bool repository_now = is_repository_root(folder);
    if (!record.identified) {
        // An answer of the older file: it was given for what the folder holds now.
        TrustRecord adopted = record;
        adopted.identified = true;
        if (repository_now) {
            if (!identities_) return std::nullopt;
            auto id = identities_->identify(folder);
            if (!id) return std::nullopt;
            adopted.repository = std::move(*id);
        }
        std::lock_guard lock(mu_);
        auto it = records_.find(folder);
        // Another thread may have changed or removed the answer since decision() copied it. Only
        // an unchanged record is replaced, so a newer answer is not overwritten.
        if (it != records_.end() && it->second == record) {
            it->second = adopted;
            (void)save_locked();  // kept in memory; the next answer writes the file again
        }
        return adopted.decision;
    }
    if (!record.repository) {
        // Given for a plain folder: a repository that appeared there is another matter.
        if (repository_now) return std::nullopt;
        return record.decision;
    }
    // The order matters: same() is reached only when a repository is there and identities_ is set.
    if (!repository_now || !identities_ || !identities_->same(folder, *record.repository)) {
        return std::nullopt;
    }
    return record.decision;
}

std::optional<TrustDecision> FolderTrust::decision(const fs::path& canonical) const {
    // The file system is looked at outside the lock.
    const auto folders = deciding_folders(canonical, home());
    std::optional<std::pair<fs::path, TrustRecord>> nearest;
    {
        std::lock_guard lock(mu_);
        load_locked();
        // The list runs nearest first, so an answer for /p/src wins over one for /p, whichever way
        // each was decided.
        for (const auto& folder : folders) {
            auto it = records_.find(folder);
            if (it == records_.end()) continue;
            nearest.emplace(folder, it->second);
            break;
        }
    }
    if (!nearest) return std::nullopt;
    // If the nearest record no longer fits its folder, the result is empty; answers from folders
    // further up are not tried instead.
    return check(nearest->first, nearest->second);
}

Result<void> FolderTrust::set(const fs::path& canonical, TrustDecision d) {
    TrustRecord record{d, std::nullopt, true};
    // The repository is identified before the lock is taken, and a failure returns here, leaving
    // the earlier answer in place.
    if (is_repository_root(canonical)) {
        if (!identities_) return fail("there is no way to tell repositories apart here");
        record.repository = TRY(identities_->identify(canonical));
    }
    std::lock_guard lock(mu_);
    load_locked();
    records_[canonical] = std::move(record);
    return save_locked();
}

Result<bool> FolderTrust::forget(const std::vector<fs::path>& names) {
    std::lock_guard lock(mu_);
    load_locked();
    bool found = false;
    // erase() stands left of || so that it runs for each name; the other way round, the loop would
    // stop erasing after the first hit.
    for (const auto& name : names) found = records_.erase(name) > 0 || found;
    if (!found) return false;
    TRY(save_locked());
    return true;
}

// Clearing the records is needed as well as resetting loaded_: load_locked() leaves them untouched
// when the new path is empty or can't be read.
void FolderTrust::use_file(fs::path file) {
    std::lock_guard lock(mu_);
    file_ = std::move(file);
    loaded_ = false;
    records_.clear();
}

// Returns a copy of the records as they are kept, without checking whether the folders still match
// them.
std::map<fs::path, TrustRecord> FolderTrust::all() const {
    std::lock_guard lock(mu_);
    load_locked();
    return records_;
}

}  // namespace tavro::workspace
