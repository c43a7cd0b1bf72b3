/*
 * Answers the page's language-server requests with JSON or an error. Spawning authorizes the root,
 * finds the program and passes a filled request to start_session; the id it replies with is what
 * send and kill use to look the session up in the shared LspState. Detection runs the same
 * find_server lookup without starting anything.
 */
#include "modules/lsp/commands.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/lsp/roots.hpp"
#include "platform/folders.hpp"

namespace tavro::lsp {

Result<Json> lsp_spawn(LspState& state, workspace::WorkspaceRegistry& registry,
                       const workspace::FolderTrust& trust, SpawnArgs a) {
    if (a.workspace.is_wsl()) return fail("lsp: WSL workspaces are not supported yet");
    // Success can still carry no path, so the result and the optional inside it are both checked
    // before the root is used.
    auto root = registry.authorize_cwd(a.root, a.workspace);
    if (!root) return root.take_error();
    if (!*root) return fail("lsp: workspace root is required");

    const uint32_t id = state.take_id();
    // Formatted here because the root is moved into the request before the log line is written.
    const std::string description =
        fmt::format("cmd={} root={}", a.command, text::utf8_lossy((*root)->native()));

    auto program = find_server(a.command, **root, registry, platform::home_dir(), &trust);
    if (!program) return fail(fmt::format("lsp: binary not found: {}", a.command));

    StartRequest req;
    req.id = id;
    req.program = std::move(*program);
    req.args = std::move(a.args);
    req.root = std::move(**root);
    if (a.env) req.env = std::move(*a.env);
    req.max_rss_mb = a.max_rss_mb.value_or(kDefaultMaxRssMb);
    req.on_message = std::move(a.on_message);
    req.on_exit = std::move(a.on_exit);
    auto session = start_session(state, std::move(req));
    if (!session) return session.take_error();
    log::get(kLogTarget)->info("lsp spawned id={} {}", id, description);
    return Json(id);
}

Result<Json> lsp_send(LspState& state, const SendArgs& a) {
    auto session = state.find(a.id);
    if (!session) return fail(fmt::format("lsp_send: unknown id={}", a.id));
    if (auto s = session->send(a.message.text); !s) return s.take_error();
    return Json(nullptr);
}

// An unknown id also gets null, unlike in lsp_send, so killing a session that is already gone is
// no error.
Result<Json> lsp_kill(LspState& state, const KillArgs& a) {
    if (auto session = remove_lsp_session(state, a.id)) {
        kill_lsp_session(*session);
        log::get(kLogTarget)->info("lsp killed id={}", a.id);
    }
    return Json(nullptr);
}

Result<Json> lsp_detect(workspace::WorkspaceRegistry& registry, const workspace::FolderTrust& trust,
                        const DetectArgs& a) {
    // Stays empty when no root is given or it is refused, and the lookup then runs without a
    // project folder.
    std::optional<std::filesystem::path> dir;
    if (a.root) {
        // A root that is not an authorized directory only drops the project's own servers.
        auto authorized = registry.authorize_cwd(a.root, workspace::WorkspaceEnv{});
        if (authorized && *authorized) dir = **authorized;
    }
    auto found = find_server(a.command, dir, registry, platform::home_dir(), &trust);
    if (!found) return Json(nullptr);
    return Json(text::utf8_lossy(found->native()));
}

// When no root is found the reply is null, not an error.
Result<Json> lsp_resolve_root(const RootArgs& a) {
    auto root = project_root(a.path, a.markers, platform::home_dir());
    if (!root) return Json(nullptr);
    return Json(*root);
}

Result<Json> lsp_host_pid(const NoArgs&) {
    return Json(static_cast<uint32_t>(getpid()));
}

}  // namespace tavro::lsp
