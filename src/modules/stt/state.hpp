#pragma once
// The speech module's managed state: the one recording, the downloads running, and the
// settings tests change (model host, hashes, limits).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavro::platform {
class AudioHost;  // platform/audio_capture.hpp
}

namespace tavro::stt {

struct Recording;  // recording.hpp

struct SttConfig {
    // The model files' host: the file's address is this, "/" and the file name.
    std::string model_base_url;
    // SHA-1 (lower-case hex) of each model file; a model without one is checked by size only.
    std::map<std::string, std::string> model_sha1;
    // A transfer that moves no byte for this long ends with an error (the partial file stays).
    std::chrono::milliseconds download_stall{30'000};
    // A recording ends by itself after this long; the stop still transcribes what it holds.
    std::chrono::milliseconds max_recording{5 * 60'000};
    // How long a start waits for the microphone to open.
    std::chrono::milliseconds start_timeout{5'000};
    // Trusted certificates for the download: empty for the system's set.
    std::string ca_file;
    // Tests only: let the download reach a server on this machine.
    bool allow_private = false;
};

// The compiled-in settings.
SttConfig default_stt_config();

struct SttState {
    SttState();
    ~SttState();
    SttState(const SttState&) = delete;
    SttState& operator=(const SttState&) = delete;

    std::mutex recording_mu;
    std::unique_ptr<Recording> recording;
    // Where recordings come from: the sound server, or a stand-in in tests.
    std::shared_ptr<platform::AudioHost> audio_host;

    std::mutex downloading_mu;
    std::set<std::string> downloading;

    SttConfig config;
    // Set when the app quits: running downloads end.
    std::atomic<bool> closing{false};
};

}  // namespace tavro::stt
