#pragma once
// Stop, resample to 16 kHz, recognise with whisper.cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/stt/capture.hpp"
#include "modules/stt/state.hpp"

namespace tavro::stt {

struct TranscribeArgs {
    std::string model;
    std::optional<std::string> language;
    void fields(auto& f) { f("model", model), f("language", language); }
};

// The threads whisper.cpp computes with: the CPUs this process may use, 1 to 8; 4 when that
// cannot be told.
int recognition_threads();

// Linear interpolation from `rate` Hz to 16 kHz.
std::vector<float> resample_to_16k(const std::vector<float>& input, uint32_t rate);

// The recognition job alone: the transcript, trimmed. Throws when the language cannot be handed
// to the library (a NUL in it).
Result<std::string> transcribe_file(const std::string& model_path,
                                    const std::vector<float>& samples_16k,
                                    const std::optional<std::string>& language);

// What follows the stop: "not recording" for nothing, "no audio captured" for no samples,
// otherwise the job's transcript (a job that throws answers "transcription task failed: ...").
Result<Json> transcribe_captured(std::optional<Captured> captured,
                                 const std::filesystem::path& model_path,
                                 const std::optional<std::string>& language);

Result<Json> stt_stop_and_transcribe(SttState& state, const TranscribeArgs& args);

}  // namespace tavro::stt
