#include "modules/claude/sensitive_files.hpp"

#include "base/json.hpp"

namespace tavro::claude {

std::string sensitive_read_settings() {
    // "//" starts an absolute pattern: the rules hold outside the working folder too.
    Json ask = Json::array();
    for (const auto name : kSensitiveNames) {
        ask.push_back("Read(//**/" + std::string(name) + ")");
        ask.push_back("Read(//**/" + std::string(name) + ".*)");
    }
    for (const auto folder : kCredentialFolders) {
        ask.push_back("Read(//**/" + std::string(folder) + "/**)");
    }
    return Json{{"permissions", {{"ask", ask}}}}.dump();
}

}  // namespace tavro::claude
