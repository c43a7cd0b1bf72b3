#include "modules/git/ignore.hpp"

#include "modules/git/operations.hpp"
#include "modules/git/process.hpp"

namespace tavro::git {

// A large folder on a slow disk still answers; a hung git only loses the marks.
constexpr int kIgnoreTimeoutSecs = 10;

Result<std::unordered_set<std::string>> ignored_names(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& names) {
    // Names go on standard input, never into argv (a folder may hold more than argv takes);
    // "./" keeps a name that starts with ':' from being read as pathspec magic.
    std::string input;
    for (const auto& n : names) {
        input += "./";
        input += n;
        input += '\0';
    }
    auto out =
        TRY(run_git(RunTarget{std::nullopt, folder.native()}, Access::Read,
                    {"check-ignore", "--no-index", "-z", "--stdin"}, kIgnoreTimeoutSecs, input));
    // 0: some names are ignored, 1: none is.
    if (out.status == 1) return std::unordered_set<std::string>{};
    if (auto ok = classify_git_failure(out, "git check-ignore failed"); !ok) return ok.take_error();

    std::unordered_set<std::string> ignored;
    std::string_view rest = out.out;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        std::string_view item = rest.substr(0, end);
        if (item.starts_with("./")) item.remove_prefix(2);
        if (!item.empty()) ignored.emplace(item);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return ignored;
}

}  // namespace tavro::git
