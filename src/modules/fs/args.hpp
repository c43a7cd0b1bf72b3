#pragma once
// The file commands' arguments, as the page sends them.
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::fs {

using workspace::WorkspaceEnv;

struct PathArgs {
    Path path;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("path", path), f("workspace", workspace); }
};

struct WriteFileArgs {
    Path path;
    ContentText content;
    WorkspaceEnv workspace;
    std::optional<std::string> source;  // carried by the write announcement when given
    // The text the caller last read from or wrote to the file: the file is replaced only while
    // it still holds exactly that, else the write fails with kChangedOnDisk.
    std::optional<ContentText> expected;
    void fields(auto& f) {
        f("path", path), f("content", content), f("workspace", workspace), f("source", source),
            f("expected", expected);
    }
};

struct ReadDirArgs {
    Path path;
    bool show_hidden = false;
    std::optional<bool> git_decorations;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("path", path), f("showHidden", show_hidden), f("gitDecorations", git_decorations),
            f("workspace", workspace);
    }
};

struct ListSubdirsArgs {
    Path path;
    bool show_hidden = false;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("path", path), f("showHidden", show_hidden), f("workspace", workspace);
    }
};

struct RenameArgs {
    Path from, to;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("from", from), f("to", to), f("workspace", workspace); }
};

struct CopyArgs {
    std::vector<std::string> sources;  // host paths from the desktop's drag and drop
    Path dest_dir;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("sources", sources), f("destDir", dest_dir), f("workspace", workspace);
    }
};

struct WatchArgs {
    std::vector<std::string> paths;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("paths", paths), f("workspace", workspace); }
};

struct WatchTreeArgs {
    Path root;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("root", root), f("workspace", workspace); }
};

struct TempImageArgs {
    std::string base64, media_type;
    void fields(auto& f) { f("base64", base64), f("mediaType", media_type); }
};

// A path of this machine, used as given.
struct ImagePathArgs {
    Path path;
    void fields(auto& f) { f("path", path); }
};

}  // namespace tavro::fs
