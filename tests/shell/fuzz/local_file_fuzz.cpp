// Fuzz target of the local-file route: a request path (and a Range header) against a real
// folder tree with links that lead out of the served root. Whatever the path holds (escapes,
// NUL, "..", backslashes), a file is served only when its real path lies inside the root, it
// is the very file the path names, and the range stays inside it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "shell/local_files.hpp"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Tree {
    fs::path base, root;
};

void write(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

// root/: a.png, "sp ace.png", "back\slash.png", sub/b.mp4, sub/c.txt (not a preview type),
// in.png -> a.png, out.png -> ../out/secret.png, outdir -> ../out.
// out/: secret.png. Each file holds its own real path.
const Tree& tree() {
    static const Tree t = [] {
        char tmpl[] = "/tmp/tavro-fuzz-files-XXXXXX";
        check(mkdtemp(tmpl) != nullptr);
        Tree t;
        t.base = fs::canonical(tmpl);
        t.root = t.base / "root";
        fs::create_directories(t.root / "sub");
        fs::create_directories(t.base / "out");
        for (const char* f :
             {"a.png", "sp ace.png", "back\\slash.png", "sub/b.mp4", "sub/c.txt", "%41.png"}) {
            write(t.root / f, (t.root / f).string());
        }
        write(t.base / "out/secret.png", (t.base / "out/secret.png").string());
        fs::create_symlink("a.png", t.root / "in.png");
        fs::create_symlink("../out/secret.png", t.root / "out.png");
        fs::create_symlink("../out", t.root / "outdir");
        // Removed when the run ends; the path outlives every static.
        static const fs::path* const doomed = new fs::path(t.base);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(*doomed, ec);
        });
        return t;
    }();
    return t;
}

bool inside(const fs::path& root, const std::string& p) {
    const std::string r = root.string() + "/";
    return p.compare(0, r.size(), r) == 0;
}

}  // namespace

// Input: flags byte, then "<path>\n<range>" (no newline: no range). Flag bit 0: the path is
// given after "/local-file<root>/", so the fuzzer works inside the tree; bit 1: HEAD.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Tree& t = tree();
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nl = in.find('\n');
    std::string path(in.substr(0, nl));
    if (data[0] & 1) path = "/local-file" + t.root.string() + "/" + path;
    std::optional<std::string_view> range;
    if (nl != std::string_view::npos) range = in.substr(nl + 1);
    const char* method = data[0] & 2 ? "HEAD" : "GET";

    const tavro::shell::FileGate gate = [&](const fs::path& p) {
        return p == t.root || inside(t.root, p.string());
    };
    auto reply = tavro::shell::serve_local_file(path, method, range, gate);
    const std::string_view target = std::string_view(path).substr(0, path.find_first_of("?#"));
    if (target.find('\0') != std::string_view::npos) check(reply.status == 400);
    if (reply.status != 200 && reply.status != 206) {
        check(!reply.file && !reply.text.empty());
        return 0;
    }
    check(reply.text.empty());
    if (method == std::string_view("HEAD")) {
        check(!reply.file);
        return 0;
    }
    check(static_cast<bool>(reply.file));
    // The file opened is a regular file inside the root...
    char real[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(reply.file.get());
    const ssize_t n = readlink(link.c_str(), real, sizeof real - 1);
    check(n > 0);
    const std::string opened(real, static_cast<size_t>(n));
    check(inside(t.root, opened));
    struct stat st {};
    check(fstat(reply.file.get(), &st) == 0 && S_ISREG(st.st_mode));
    check(tavro::shell::local_file_mime(opened).has_value());
    // ... its bytes are what it holds, and the range lies within it.
    const auto size_now = static_cast<uint64_t>(st.st_size);
    check(reply.offset + reply.length <= size_now);
    check(reply.status == 200 ? reply.offset == 0 && reply.length == size_now : reply.length > 0);
    auto body = tavro::shell::read_local_body(reply, 0, reply.length);
    check(body.ok() && *body == opened.substr(reply.offset, reply.length));
    return 0;
}
