#pragma once
// Where a language server runs and which program it is: the project root of a file, and the
// server program on PATH or in the project's node_modules/.bin.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::workspace {
class WorkspaceRegistry;
class FolderTrust;
}  // namespace tavro::workspace

namespace tavro::lsp {

// The nearest directory, from the path's own directory (or the file's folder) upward, that
// holds an entry named like one of the markers. The stop folder (the user's home) and
// everything above it are never a root. The answer keeps the input's form.
std::optional<std::string> resolve_root(const std::string& path,
                                        const std::vector<std::string>& markers,
                                        const std::optional<std::filesystem::path>& stop);

// Where a server runs for a file: the marker root as above; without one, the file's own folder
// (a directory path: itself), as long as it exists and is neither the stop folder nor above it,
// so that a loose file is served without making the whole home folder a project.
std::optional<std::string> project_root(const std::string& path,
                                        const std::vector<std::string>& markers,
                                        const std::optional<std::filesystem::path>& stop);

// The server program: PATH first; for a plain name not found there, node_modules/.bin of the
// (canonical, authorized) root and of its parents, as far as they stay authorized and below
// the stop folder, and only in folders the user trusted: a cloned repository can commit an
// executable there.
std::optional<std::filesystem::path> find_server(std::string_view command,
                                                 const std::optional<std::filesystem::path>& root,
                                                 const workspace::WorkspaceRegistry& registry,
                                                 const std::optional<std::filesystem::path>& stop,
                                                 const workspace::FolderTrust* trust);

}  // namespace tavro::lsp
