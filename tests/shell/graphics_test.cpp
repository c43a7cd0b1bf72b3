// Which machines draw without graphics acceleration: the renderer names, the decision from the
// environment, the device and the probe, and the probe itself on this machine.
#include "shell/graphics.hpp"

#include <glob.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "platform/process.hpp"

using tavro::shell::decide_graphics;
using tavro::shell::GraphicsChoice;
using tavro::shell::is_software_renderer;

namespace {

TEST(Graphics, SoftwareRenderersAreKnownByName) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Google SwiftShader", true},
        {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader "
         "driver)",
         true},
        {"Software Rasterizer", true},
        {"Microsoft Basic Render Driver (software)", true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
        {"LLVMPIPE", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"Apple M1", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

struct Machine {
    std::map<std::string, std::string> env;
    bool device = true;
    std::optional<std::string> probed;
};

// An environment of these variables alone, as the functions under test read one.
auto lookup(const std::map<std::string, std::string>& env) {
    return [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

GraphicsChoice decide(const Machine& s, int* probes = nullptr) {
    return decide_graphics(lookup(s.env), s.device, [&] {
        if (probes) ++*probes;
        return s.probed;
    });
}

TEST(Graphics, DecidesFromEnvironmentDeviceAndProbe) {
    const struct {
        Machine machine;
        bool accelerated;
        const char* reason;
        const char* renderer;
        int probes;
    } cases[] = {
        {{{}, true, "Mesa Intel(R) Xe Graphics (TGL GT2)"},
         true,
         "hardware",
         "Mesa Intel(R) Xe Graphics (TGL GT2)",
         1},
        {{{}, true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
         false,
         "software",
         "llvmpipe (LLVM 15.0.6, 256 bits)",
         1},
        // No render node and no NVIDIA device: nothing but software, and no driver is loaded.
        {{{}, false, "ignored"}, false, "no-device", "", 0},
        // The probe found out nothing: the web view keeps its own defaults.
        {{{}, true, std::nullopt}, true, "unknown", "", 1},
        {{{{"TAVRO_GRAPHICS", "accelerated"}}, false, std::nullopt}, true, "environment", "", 0},
        {{{{"TAVRO_GRAPHICS", "unaccelerated"}}, true, "NVIDIA GeForce"},
         false,
         "environment",
         "",
         0},
        {{{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, true, "NVIDIA GeForce"},
         false,
         "environment",
         "",
         0},
        {{{{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, true, "NVIDIA GeForce"},
         true,
         "hardware",
         "NVIDIA GeForce",
         1},
        // An unknown value is no choice: the machine decides.
        {{{{"TAVRO_GRAPHICS", "maybe"}}, true, "softpipe"}, false, "software", "softpipe", 1},
        // The bench's forced accelerated run wins over WebKit's switch.
        {{{{"TAVRO_GRAPHICS", "accelerated"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
          true,
          std::nullopt},
         true,
         "environment",
         "",
         0},
    };
    for (const auto& c : cases) {
        int probes = 0;
        const auto got = decide(c.machine, &probes);
        EXPECT_EQ(got.accelerated, c.accelerated) << c.reason;
        EXPECT_EQ(got.reason, c.reason);
        EXPECT_EQ(got.renderer, c.renderer) << c.reason;
        EXPECT_EQ(probes, c.probes) << c.reason;
    }
}

TEST(Graphics, ChoiceReachesThePageAsJson) {
    GraphicsChoice c{.accelerated = false, .reason = "software", .renderer = "llvmpipe"};
    EXPECT_EQ(c.to_json().dump(),
              R"({"accelerated":false,"reason":"software","renderer":"llvmpipe"})");
}

// The real probe, as the app runs it (its own program in a child): here, with no GPU, it reads a
// software rasteriser; with a graphics device it reads some renderer.
TEST(Graphics, ProbeChildReadsThisMachinesRenderer) {
    glob_t found{};
    const bool render_node =
        glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    tavro::platform::SpawnOptions spawn;
    spawn.program = TAVRO_BINARY;
    spawn.args = {TAVRO_BINARY, std::string(tavro::shell::kGraphicsProbeArg)};
    tavro::platform::RunOptions limits;
    limits.timeout = std::chrono::seconds(60);
    auto out = tavro::platform::run(std::move(spawn), limits);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->status.success()) << "no EGL context could be made: " << out->err;
    const std::string renderer(tavro::text::trim(out->out));
    EXPECT_FALSE(renderer.empty());
    EXPECT_EQ(renderer.find('\n'), std::string::npos) << renderer;
    if (!render_node && access("/dev/nvidiactl", F_OK) != 0) {
        EXPECT_TRUE(is_software_renderer(renderer)) << renderer;
    }
}

TEST(Graphics, SoftwareDrawingKeepsGlDriversOutButLeavesTheUsersValues) {
    using Env = std::map<std::string, std::string>;
    const auto vars = [](const Env& env) {
        return tavro::shell::software_drawing_environment(lookup(env));
    };
    using Set = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(vars({}), (Set{{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}));
    EXPECT_EQ(vars({{"GDK_GL", "always"}}), (Set{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}));
    EXPECT_EQ(vars({{"GDK_GL", "always"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}), Set{});
}

}  // namespace
