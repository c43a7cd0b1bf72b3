#include "modules/stt/models.hpp"

#include <array>
#include <string_view>

#include "platform/folders.hpp"

namespace tavro::stt {

namespace {
constexpr std::array<std::string_view, 3> kModels{"tiny", "base", "small"};
}  // namespace

Result<std::string> stt_model_file_name(const std::string& model) {
    for (auto known : kModels) {
        if (model == known) return "ggml-" + model + ".bin";
    }
    return fail("unknown stt model: " + model);
}

Result<std::filesystem::path> stt_models_dir() {
    const auto data = platform::data_dir();
    if (data.empty() || !data.is_absolute()) return fail("app data dir: no home folder to keep the app's data in");
    return data / "models" / "stt";
}

Result<std::filesystem::path> stt_model_path(const std::string& model) {
    auto name = TRY(stt_model_file_name(model));
    return TRY(stt_models_dir()) / name;
}
Result<Json> stt_model_state(SttState&, const ModelArgs&) { return fail("not built yet"); }
Result<Json> stt_model_states(SttState&) { return fail("not built yet"); }
Result<Json> stt_delete_model(SttState&, const ModelArgs&) { return fail("not built yet"); }
Result<Json> stt_download_model(SttState&, const ModelArgs&, const std::function<void(const Json&)>&,
                                const std::function<bool()>&) {
    return fail("not built yet");
}

}  // namespace tavro::stt
