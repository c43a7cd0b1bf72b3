#include "shell/graphics.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <glob.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace tavro::shell {

namespace {

// The probe loads a GL driver (llvmpipe alone takes ~0.3 s on a busy machine); past this the
// web view keeps its own defaults.
constexpr auto kProbeLimit = std::chrono::milliseconds(4000);

bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

// A render node (Mesa's drivers) or NVIDIA's device: without either, GL can only run in software.
bool has_graphics_device() {
    glob_t found{};
    const bool render = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return render || access("/dev/nvidiactl", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0;
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

struct ProbeState {
    std::mutex mu;
    std::shared_future<std::optional<std::string>> renderer;  // valid once started
    bool device = true;
    std::optional<GraphicsChoice> choice;
};

ProbeState& state() {
    static ProbeState s;
    return s;
}

std::optional<std::string> run_probe_child(const std::filesystem::path& program) {
    platform::SpawnOptions spawn;
    spawn.program = program;
    spawn.args = {program.string(), std::string(kGraphicsProbeArg)};
    platform::RunOptions limits;
    limits.timeout = kProbeLimit;
    limits.cap = 4096;
    limits.drain = std::chrono::milliseconds(100);
    auto out = platform::run(std::move(spawn), limits);
    if (!out || out->timed_out || !out->status.success()) return std::nullopt;
    auto line = std::string(text::trim(out->out));
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
    const std::string name = text::ascii_lower(renderer);
    for (std::string_view word : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software"}) {
        if (name.find(word) != std::string::npos) return true;
    }
    return false;
}

Json GraphicsChoice::to_json() const {
    return {{"accelerated", accelerated}, {"reason", reason}, {"renderer", renderer}};
}

GraphicsChoice decide_graphics(const std::function<std::optional<std::string>(const char*)>& env,
                               bool has_device,
                               const std::function<std::optional<std::string>()>& probe) {
    GraphicsChoice c;
    // Set by hand (the bench measures each way): taken as said.
    if (auto forced = env("TAVRO_GRAPHICS")) {
        if (*forced == "accelerated" || *forced == "unaccelerated") {
            c.accelerated = *forced == "accelerated";
            c.reason = "environment";
            return c;
        }
    }
    // WebKit's own switch: with compositing off WebGL has nothing to draw on either.
    if (auto off = env("WEBKIT_DISABLE_COMPOSITING_MODE"); off && *off != "0") {
        c.accelerated = false;
        c.reason = "environment";
        return c;
    }
    if (!has_device) {
        c.accelerated = false;
        c.reason = "no-device";
        return c;
    }
    auto renderer = probe();
    if (!renderer) return c;
    c.renderer = *renderer;
    c.accelerated = !is_software_renderer(*renderer);
    c.reason = c.accelerated ? "hardware" : "software";
    return c;
}

std::optional<std::string> probe_gl_renderer() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    // The display the web process renders on when it has no window system of its own: a GPU's
    // render node when there is one, else a software rasteriser.
    if (has_extension(client, "EGL_MESA_platform_surfaceless") &&
        has_extension(client, "EGL_EXT_platform_base")) {
        display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
            return std::nullopt;
    }
    std::optional<std::string> renderer;
    if (eglBindAPI(EGL_OPENGL_ES_API)) {
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        EGLConfig config = EGL_NO_CONFIG_KHR;
        EGLSurface surface = EGL_NO_SURFACE;
        const bool surfaceless = has_extension(extensions, "EGL_KHR_surfaceless_context") &&
                                 has_extension(extensions, "EGL_KHR_no_config_context");
        if (!surfaceless) {
            const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_ES2_BIT, EGL_NONE};
            EGLint n = 0;
            if (eglChooseConfig(display, want, &config, 1, &n) && n == 1) {
                const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
                surface = eglCreatePbufferSurface(display, config, size);
            }
        }
        const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context = (surfaceless || surface != EGL_NO_SURFACE)
                                 ? eglCreateContext(display, config, EGL_NO_CONTEXT, attrs)
                                 : EGL_NO_CONTEXT;
        if (context != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(display, surface, surface, context)) {
                if (const auto* name = glGetString(GL_RENDERER))
                    renderer = std::string(reinterpret_cast<const char*>(name));
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    }
    eglTerminate(display);
    return renderer;
}

void run_graphics_probe() {
    auto renderer = probe_gl_renderer();
    if (renderer) std::printf("%s\n", renderer->c_str());
    std::fflush(stdout);
    std::_Exit(renderer ? 0 : 1);
}

std::vector<std::pair<std::string, std::string>> software_drawing_environment(
    const std::function<std::optional<std::string>(const char*)>& env) {
    std::vector<std::pair<std::string, std::string>> set;
    // GTK's GL set-up when it opens the display, and WebKit's check for GPU buffers it could
    // share, load the software rasteriser (Mesa with LLVM) while nothing is going to draw with
    // GL, and the window's page starts that much later. A value the user set stays.
    for (const auto& [name, value] :
         {std::pair{"GDK_GL", "disable"}, std::pair{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}) {
        if (!env(name)) set.emplace_back(name, value);
    }
    return set;
}

void start_graphics_choice(const std::filesystem::path& program) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (s.renderer.valid() || s.choice) return;
    s.device = has_graphics_device();
    // Nothing to probe when the environment or the missing device decides; when it decides on
    // no acceleration, the display and the web view are told before either starts (the
    // environment is set while no other thread starts programs yet).
    if (!s.device || env_var("TAVRO_GRAPHICS") || env_var("WEBKIT_DISABLE_COMPOSITING_MODE")) {
        const auto choice = decide_graphics(env_var, s.device, [] { return std::nullopt; });
        if (!choice.accelerated) {
            for (const auto& [name, value] : software_drawing_environment(env_var))
                platform::set_private_environment(name, value);
        }
        return;
    }
    s.renderer =
        std::async(std::launch::async, [program] { return run_probe_child(program); }).share();
}

const GraphicsChoice& graphics_choice() {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (!s.choice) {
        const bool device = s.renderer.valid() ? s.device : has_graphics_device();
        auto renderer = s.renderer;
        s.choice = decide_graphics(env_var, device, [&]() -> std::optional<std::string> {
            if (renderer.valid()) return renderer.get();
            return std::nullopt;
        });
        log::get("tavro_lib::shell::graphics")
            ->info("graphics: {} ({}{}{})", s.choice->accelerated ? "accelerated" : "unaccelerated",
                   s.choice->reason, s.choice->renderer.empty() ? "" : ": ", s.choice->renderer);
    }
    return *s.choice;
}

}  // namespace tavro::shell
