#include "modules/stt/transcribe.hpp"

namespace tavro::stt {

std::vector<float> resample_to_16k(const std::vector<float>& input, uint32_t) { return input; }
Result<std::string> transcribe_file(const std::string&, const std::vector<float>&, const std::optional<std::string>&) {
    return fail("not built yet");
}
Result<Json> stt_stop_and_transcribe(SttState&, const TranscribeArgs&) { return fail("not built yet"); }

}  // namespace tavro::stt
