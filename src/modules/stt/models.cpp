#include "modules/stt/models.hpp"

namespace tavro::stt {

Result<std::string> stt_model_file_name(const std::string& model) { return fail("not built yet"); }
Result<std::filesystem::path> stt_models_dir() { return fail("not built yet"); }
Result<std::filesystem::path> stt_model_path(const std::string& model) { return fail("not built yet"); }
Result<Json> stt_model_state(SttState&, const ModelArgs&) { return fail("not built yet"); }
Result<Json> stt_model_states(SttState&) { return fail("not built yet"); }
Result<Json> stt_delete_model(SttState&, const ModelArgs&) { return fail("not built yet"); }
Result<Json> stt_download_model(SttState&, const ModelArgs&, const std::function<void(const Json&)>&,
                                const std::function<bool()>&) {
    return fail("not built yet");
}

}  // namespace tavro::stt
