#include "modules/stt/capture.hpp"

namespace tavro::stt {

Result<Json> stt_start_recording(SttState&, std::function<bool()>) { return fail("not built yet"); }
Result<Json> stt_cancel_recording(SttState&) { return Json(nullptr); }
std::optional<Captured> stop_recording(SttState&) { return std::nullopt; }

}  // namespace tavro::stt
