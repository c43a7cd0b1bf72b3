#pragma once
// Stop, resample to 16 kHz, recognise with whisper.cpp.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/stt/state.hpp"

namespace tavro::stt {

struct TranscribeArgs {
    std::string model;
    std::optional<std::string> language;
    void fields(auto& f) { f("model", model), f("language", language); }
};

// Linear interpolation from `rate` Hz to 16 kHz.
std::vector<float> resample_to_16k(const std::vector<float>& input, uint32_t rate);

// The recognition job alone: the transcript, trimmed.
Result<std::string> transcribe_file(const std::string& model_path, const std::vector<float>& samples_16k,
                                    const std::optional<std::string>& language);

Result<Json> stt_stop_and_transcribe(SttState& state, const TranscribeArgs& args);

}  // namespace tavro::stt
