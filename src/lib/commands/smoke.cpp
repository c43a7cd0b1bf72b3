// Test tooling of the window smoke run (TAVRO_SMOKE_DIR): a command that streams, for a
// channel round trip through the in-window transport.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"

namespace tavro {

namespace {

struct SmokeChannelArgs {
    Channel on_event;
    uint32_t count = 0;
    void fields(auto& f) { f("onEvent", on_event), f("count", count); }
};

}  // namespace

void register_smoke_commands(Dispatcher& d) {
    d.add("smoke_channel", Mode::Async, [](App&, SmokeChannelArgs a) -> Result<Json> {
        for (uint32_t i = 0; i < a.count; ++i) a.on_event.send(Json{{"n", i}});
        a.on_event.send(std::string("\x00\x01\xfe\xff", 4));
        return Json(a.count);
    });
}

}  // namespace tavro
