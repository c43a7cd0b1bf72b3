// Speech input: the microphone, the speech models and transcription.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/stt/capture.hpp"
#include "modules/stt/models.hpp"
#include "modules/stt/transcribe.hpp"

namespace tavro {

void register_stt_commands(Dispatcher& d) {
    // The recording ends with the page that started it: the microphone is never left open. A
    // call that came without the page's event connection has nothing to follow.
    d.add(
        "stt_start_recording", Mode::Sync, +[](App& app, NoArgs, const Args& call) -> Result<Json> {
            const auto conn = call.connection();
            if (!conn || conn->closed()) return stt::stt_start_recording(app.stt);
            std::weak_ptr<Connection> page = conn;
            return stt::stt_start_recording(app.stt, [page] {
                auto conn = page.lock();
                return conn && !conn->closed();
            });
        });
    d.add("stt_cancel_recording", Mode::Sync,
          [](App& app, NoArgs) -> Result<Json> { return stt::stt_cancel_recording(app.stt); });
    d.add("stt_stop_and_transcribe", Mode::Async, &App::stt, stt::stt_stop_and_transcribe);
    d.add("stt_model_state", Mode::Sync, &App::stt, stt::stt_model_state);
    d.add("stt_model_states", Mode::Sync,
          [](App& app, NoArgs) -> Result<Json> { return stt::stt_model_states(app.stt); });
    d.add("stt_delete_model", Mode::Sync, &App::stt, stt::stt_delete_model);
    d.add("stt_download_model", Mode::Async, [](App& app, stt::ModelArgs a) -> Result<Json> {
        return stt::stt_download_model(
            app.stt, a,
            [&app](const Json& progress) {
                app.events.emit(stt::kDownloadProgressEvent, progress);
            },
            [&app] { return app.stt.closing.load(); });
    });
}

}  // namespace tavro
