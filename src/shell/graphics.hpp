// Whether the web view draws with real graphics acceleration. Where GL would only run on a
// software rasteriser (llvmpipe and the like), WebGL and the web view's compositor cost far more
// CPU than drawing without them, so the windows turn compositing off and the terminal draws with
// its DOM renderer. The choice is made before the first web view exists: compositing cannot be
// switched for a page that has drawn.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace tavro::shell {

// True for a GL renderer name of a software rasteriser (Mesa's llvmpipe, softpipe and swrast,
// SwiftShader, "Software Rasterizer" ...).
bool is_software_renderer(std::string_view renderer);

struct GraphicsChoice {
    // The web view composites on the GPU and the terminal may use WebGL.
    bool accelerated = true;
    // "hardware" (a GPU renderer), "software" (a software rasteriser), "no-device" (no graphics
    // device to render on), "environment" (TAVRO_GRAPHICS or WEBKIT_DISABLE_COMPOSITING_MODE
    // decided) or "unknown" (the probe found out nothing: the web view's own defaults).
    std::string reason = "unknown";
    std::string renderer;  // the GL renderer's name when the probe ran
    Json to_json() const;
};

// What to do given the environment, whether a graphics device exists and what the probe read
// (nothing when it failed). `env` answers a variable's value, or nothing when unset.
GraphicsChoice decide_graphics(const std::function<std::optional<std::string>(const char*)>& env,
                               bool has_device,
                               const std::function<std::optional<std::string>()>& probe);

// The renderer name of a GL ES context made through EGL here; nothing when none can be made.
// It loads the GL driver into the process, so the app runs it in a child (below).
std::optional<std::string> probe_gl_renderer();

// The argument that makes the program only print probe_gl_renderer()'s answer and exit.
inline constexpr std::string_view kGraphicsProbeArg = "--probe-graphics";
[[noreturn]] void run_graphics_probe();

// The variables (name, value) that keep GL drivers out of the app and its web processes when
// the web view will not composite on the GPU; those the environment (`env`) sets already are
// left to it.
std::vector<std::pair<std::string, std::string>> software_drawing_environment(
    const std::function<std::optional<std::string>(const char*)>& env);

// Starts finding out (the probe runs `program` with kGraphicsProbeArg), beside the rest of the
// start-up. When no probe is needed and the answer is no acceleration, sets
// software_drawing_environment() for the app and its web processes (not its other children).
// Call once, early, before other threads start programs.
void start_graphics_choice(const std::filesystem::path& program);
// The choice; the first call waits for the probe (bounded). Without a start nothing is probed
// (the web view's own defaults, unless the environment or a missing device decides).
const GraphicsChoice& graphics_choice();

}  // namespace tavro::shell
