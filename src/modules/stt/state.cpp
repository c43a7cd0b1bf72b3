#include "modules/stt/state.hpp"

#include "modules/stt/recording.hpp"
#include "platform/audio_capture.hpp"

namespace tavro::stt {

SttConfig default_stt_config() {
    SttConfig c;
    c.model_base_url = TAVRO_STT_MODEL_BASE_URL;
    c.model_sha1 = {
        {"tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
        {"base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
        {"small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
    };
    return c;
}

SttState::SttState() : audio_host(platform::default_audio_host()), config(default_stt_config()) {}

// A recording still running at exit is cancelled: its thread ends and the microphone closes.
SttState::~SttState() {
    std::unique_ptr<Recording> running;
    {
        std::lock_guard lock(recording_mu);
        running = std::move(recording);
    }
}

}  // namespace tavro::stt
