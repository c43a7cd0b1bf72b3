// The script every app page gets before its own (see page_script in window_shell_internal.hpp).
#include <glib.h>

#include <fmt/format.h>

#include "shell/graphics.hpp"
#include "shell/local_files.hpp"
#include "shell/plugins/os_info.hpp"
#include "shell/window_shell_internal.hpp"

namespace tavro::shell {

namespace {

Json page_locale() {
    const char* const* names = g_get_language_names();
    if (!names || !names[0]) return nullptr;
    auto tag = plugins::locale_tag(names[0]);
    return tag ? Json(*tag) : Json(nullptr);
}

}  // namespace

std::string page_script(const std::string& label, bool test_run) {
    Json os = plugins::os_page_values();
    os["locale"] = page_locale();
    Json win = {{"label", label}, {"fileKey", local_file_key()}};
    if (test_run) win["testHooks"] = true;
    // A plain click on a link (or a form) that would take the window's document elsewhere does
    // nothing: the navigation is vetoed anyway, and vetoing it late also stops the page's event
    // stream. Links with a new-window target go to the desktop's handler.
    static constexpr const char* kNavigationGuard = R"JS(
const app = (u) => { try { const x = new URL(u, location.href); return (x.protocol === 'tavro:' && x.host === 'localhost') || x.protocol === 'javascript:'; } catch (e) { return false; } };
const here = (t) => !t || t === '_self' || t === '_top' || t === '_parent';
const val = (v) => (v && typeof v === 'object' && 'animVal' in v ? v.animVal : v);
window.addEventListener('click', (e) => {
  if (e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
  const a = e.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement || n instanceof SVGAElement);
  if (!a || a.hasAttribute('download')) return;
  const href = val(a.href);
  const target = a.getAttribute('target') || (document.querySelector('base[target]') || {}).target || '';
  if (href && here(target) && !app(href)) e.preventDefault();
});
window.addEventListener('submit', (e) => {
  if (e.defaultPrevented) return;
  const f = e.target, s = e.submitter;
  const action = (s && s.hasAttribute('formaction') && s.formAction) || f.action;
  const target = (s && s.getAttribute('formtarget')) || f.getAttribute('target') || '';
  if (here(target) && !app(action)) e.preventDefault();
});
)JS";
    return fmt::format(
        "(function(){{if(location.protocol!=='tavro:'||location.host!=='localhost')return;"
        "Object.defineProperty(window,'__TAVRO_OS__',{{value:Object.freeze({})}});"
        "Object.defineProperty(window,'__TAVRO_WINDOW__',{{value:Object.freeze({})}});"
        "Object.defineProperty(window,'__TAVRO_GRAPHICS__',{{value:Object.freeze({})}});{}}})();",
        os.dump(-1, ' ', false, Json::error_handler_t::replace), win.dump(),
        graphics_choice().to_json().dump(-1, ' ', false, Json::error_handler_t::replace),
        kNavigationGuard);
}

}  // namespace tavro::shell
