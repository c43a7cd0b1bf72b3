#pragma once
// The microphone recording: start, cancel, and the stop step that keeps the samples.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/stt/state.hpp"

namespace tavro::stt {

// What a stop keeps: mono samples at the device's rate.
struct Captured {
    std::vector<float> samples;
    uint32_t sample_rate = 0;
};

// `alive` is polled while recording: once it answers false (the page that started the
// recording is gone) the recording is cancelled. Null: no such check.
Result<Json> stt_start_recording(SttState& state, std::function<bool()> alive = {});
Result<Json> stt_cancel_recording(SttState& state);
// Takes the recording out and stops it; nothing when none runs.
std::optional<Captured> stop_recording(SttState& state);

}  // namespace tavro::stt
