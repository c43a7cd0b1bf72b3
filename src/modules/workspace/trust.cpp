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
constexpr size_t kTrustFileLimit = 4 << 20;

std::string display(const fs::path& p) {
    return text::utf8_lossy(p.native());
}

// A command line for the card: the command and its arguments, each as written.
std::string command_line(const Json& server) {
    std::string out;
    if (server.contains("command") && server["command"].is_string())
        out = server["command"].get<std::string>();
    if (server.contains("args") && server["args"].is_array()) {
        for (const auto& a : server["args"]) {
            if (!a.is_string()) continue;
            if (!out.empty()) out += ' ';
            out += a.get<std::string>();
        }
    }
    if (out.empty() && server.contains("url") && server["url"].is_string())
        out = server["url"].get<std::string>();
    return out;
}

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
    if (!s.is_object()) return;
    if (s.contains("hooks") && s["hooks"].is_object()) {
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
            out.runs.push_back(
                {"env", name + "=" + (value.is_string() ? value.get<std::string>() : value.dump()),
                 source});
        }
    }
}

bool under(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // "/a/b/" has a last empty component
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

std::map<fs::path, TrustDecision> parse_trust_file(std::string_view text) {
    std::map<fs::path, TrustDecision> out;
    Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("folders") || !doc["folders"].is_object()) return out;
    for (const auto& [folder, value] : doc["folders"].items()) {
        // Only absolute folders without a NUL: anything else names no folder of this machine.
        if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string::npos)
            continue;
        if (value == "trusted") out[fs::path(folder)] = TrustDecision::Trusted;
        if (value == "untrusted") out[fs::path(folder)] = TrustDecision::Untrusted;
    }
    return out;
}

std::string render_trust_file(const std::map<fs::path, TrustDecision>& decisions) {
    Json folders = Json::object();
    for (const auto& [folder, d] : decisions) {
        folders[display(folder)] = d == TrustDecision::Trusted ? "trusted" : "untrusted";
    }
    return Json{{"folders", folders}}.dump(2) + "\n";
}

FolderInspection inspect_folder(const fs::path& folder, const std::vector<std::string>& programs) {
    FolderInspection out;
    for (const char* name : {".claude/settings.json", ".claude/settings.local.json", ".mcp.json"}) {
        const fs::path file = folder / name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        out.has_agent_files = true;
        const auto read = read_file(file, kSettingsLimit);
        const std::string source = display(file);
        if (!read || read.over_limit) {
            out.runs.push_back({"unreadable", source, source});
            continue;
        }
        Json doc = Json::parse(read.bytes, nullptr, /*allow_exceptions=*/false, true);
        if (std::strcmp(name, ".mcp.json") == 0) {
            if (doc.is_object() && doc.contains("mcpServers"))
                add_mcp_servers(doc["mcpServers"], source, out);
        } else {
            add_settings(doc, source, out);
        }
    }
    for (const auto& program : programs) {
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

fs::path trust_folder_of(const fs::path& canonical) {
    for (fs::path dir = canonical;; dir = dir.parent_path()) {
        struct stat st {};
        if (::lstat((dir / ".git").c_str(), &st) == 0) return dir;
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    }
    return canonical;
}

FolderTrust::FolderTrust(fs::path file) : file_(std::move(file)) {}

void FolderTrust::load_locked() const {
    if (loaded_) return;
    loaded_ = true;
    if (file_.empty()) return;
    const auto read = read_file(file_, kTrustFileLimit, ReadFileOptions{.no_follow = true});
    if (read && !read.over_limit) decisions_ = parse_trust_file(read.bytes);
}

std::optional<TrustDecision> FolderTrust::decision(const fs::path& canonical) const {
    std::lock_guard lock(mu_);
    load_locked();
    // The nearest decision wins: a folder left untrusted inside a trusted one stays untrusted.
    std::optional<TrustDecision> found;
    size_t depth = 0;
    for (const auto& [folder, d] : decisions_) {
        if (!under(canonical, folder)) continue;
        const size_t n = static_cast<size_t>(std::distance(folder.begin(), folder.end()));
        if (!found || n >= depth) {
            found = d;
            depth = n;
        }
    }
    return found;
}

Result<void> FolderTrust::set(const fs::path& canonical, std::optional<TrustDecision> d) {
    std::string text;
    {
        std::lock_guard lock(mu_);
        load_locked();
        if (d) {
            decisions_[canonical] = *d;
        } else {
            decisions_.erase(canonical);
        }
        if (file_.empty()) return {};
        text = render_trust_file(decisions_);
        std::error_code ec;
        if (fs::create_directories(file_.parent_path(), ec))
            fs::permissions(file_.parent_path(), fs::perms::owner_all, ec);
        if (auto err = write_file_atomic(file_, text)) {
            return fail(
                fmt::format("Couldn't save the folder trust: {}", os_error_text(err->error)));
        }
    }
    return {};
}

void FolderTrust::use_file(fs::path file) {
    std::lock_guard lock(mu_);
    file_ = std::move(file);
    loaded_ = false;
    decisions_.clear();
}

std::map<fs::path, TrustDecision> FolderTrust::all() const {
    std::lock_guard lock(mu_);
    load_locked();
    return decisions_;
}

}  // namespace tavro::workspace
