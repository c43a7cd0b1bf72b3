#pragma once
// The claude agent's skills: one folder per skill in ~/.claude/skills, each with a SKILL.md
// whose front matter names and describes it. Read only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::skills {

struct FrontMatter {
    std::string_view front;  // between the fence lines; empty when there is none
    std::string_view body;   // after the closing fence, or the whole text
};

// A text has front matter only when it begins with the line "---" and a later line is "---".
FrontMatter split_front_matter(std::string_view text);
// One "key: value" field of the front matter, with indented continuation lines, surrounding
// quotes dropped and white space runs folded to one blank; "" when absent.
std::string front_matter_field(std::string_view front, std::string_view key);

// `home`: the profile folder (nothing when it cannot be found).
Result<Json> list_skills(const std::optional<std::filesystem::path>& home);
Result<Json> read_skill(const std::optional<std::filesystem::path>& home, const std::string& path);

struct ReadArgs {
    Path path;  // a SKILL.md under the skills folder
    void fields(auto& f) { f("path", path); }
};

// The commands, over the profile folder of this process.
Result<Json> skills_list(const NoArgs&);
Result<Json> skills_read(const ReadArgs& a);

}  // namespace tavro::skills
