#include "modules/claude/cli.hpp"

#include "base/text.hpp"
#include "modules/claude/auth_error.hpp"
#include "modules/claude/locate.hpp"
#include "platform/process.hpp"

namespace tavro::claude {

Result<std::string> run_claude_cli(const CliRun& run) {
    const auto program = find_claude();
    if (!program) return fail(std::string(kNotInstalled));
    platform::SpawnOptions options;
    options.program = *program;
    options.args.push_back(program->string());
    options.args.insert(options.args.end(), run.args.begin(), run.args.end());
    options.cwd = run.cwd;
    options.in = platform::Stdio::Null;
    apply_env_overlay(options);
    auto ran = platform::run(std::move(options));
    if (!ran) return fail("Couldn't run the claude command: " + ran.error());
    if (ran->status.success()) return text::utf8_lossy(ran->out);
    const std::string err = text::utf8_lossy(ran->err);
    if (auto auth = claude_auth_error(err)) return fail(*auth);
    const std::string_view trimmed = text::trim_unicode(err);
    if (!trimmed.empty()) return fail(std::string(trimmed));
    return fail(run.blank_failure);
}

}  // namespace tavro::claude
