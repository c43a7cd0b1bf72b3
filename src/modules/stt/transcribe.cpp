/*
 * Turns a finished recording into text with whisper.cpp. The stop command finds the model's path
 * first, then stops the recording held in the shared state and passes the captured samples along
 * by value. They are resampled to 16 kHz and recognised with a context and a state made for that
 * one call and freed at its end. Expected failures travel as Result errors, and exceptions from
 * the recognition step become such errors one level above it.
 */
#include "modules/stt/transcribe.hpp"

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "modules/stt/models.hpp"

namespace tavro::stt {

namespace {

// whisper.cpp expects its samples at this rate.
constexpr uint32_t kWhisperRate = 16000;

struct FreeContext {
    void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
struct FreeState {
    void operator()(whisper_state* state) const { whisper_free_state(state); }
};

// whisper.cpp and ggml report every model load and buffer size: the log file gets them at debug
// level, the terminal that started the app none.
void route_library_log() {
    static std::once_flag once;
    // The library keeps one log callback for the whole process, so a single installation serves
    // later calls too; threads arriving together wait here until it is in place.
    std::call_once(once, [] {
        // Static, so the callback below can use it without a capture; a lambda with captures would
        // not convert to the C function pointer whisper_log_set takes.
        static auto logger = log::get("tavro_lib::modules::stt");
        whisper_log_set(
            [](ggml_log_level level, const char* text, void*) {
                std::string_view line(text ? text : "");
                // The logger ends its own lines, so the text's line ends are cut off; a text of
                // line ends alone becomes empty and is dropped.
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.remove_suffix(1);
                if (line.empty()) return;
                if (level == GGML_LOG_LEVEL_ERROR)
                    logger->error("whisper: {}", line);
                else if (level == GGML_LOG_LEVEL_WARN)
                    logger->warn("whisper: {}", line);
                else
                    logger->debug("whisper: {}", line);
            },
            nullptr);
    });
}

}  // namespace

int recognition_threads() {
    // The CPUs this process may use: more threads than those only take turns.
    const unsigned n = usable_cpus();
    // Zero means the count could not be told. Otherwise 2 CPUs give 2 threads and 12 give 8.
    if (n == 0) return 4;
    return static_cast<int>(std::clamp(n, 1u, 8u));
}

namespace {

// Starts from the library's defaults and then fixes the processor and timestamp options by hand,
// so recognition stays on the CPU even if the library was built with GPU support.
whisper_context_params context_params() {
    whisper_context_params p = whisper_context_default_params();
    p.use_gpu = false;
    p.flash_attn = false;
    p.gpu_device = 0;
    p.dtw_token_timestamps = false;
    p.dtw_aheads_preset = WHISPER_AHEADS_NONE;
    p.dtw_n_top = -1;
    p.dtw_aheads = {0, nullptr};
    p.dtw_mem_size = size_t{128} * 1024 * 1024;
    return p;
}

// Words the non-zero results of whisper_full_with_state; a code without its own text keeps its
// number in the message.
std::string full_error(int rc) {
    switch (rc) {
        case -1:
            return "Failed to calculate the spectrogram for some reason.";
        case 7:
            return "Failed to run the encoder.";
        case 8:
            return "Failed to run the decoder.";
        default:
            return "Generic whisper error. Varies depending on the function. Error code: " +
                   std::to_string(rc);
    }
}

}  // namespace

std::vector<float> resample_to_16k(const std::vector<float>& input, uint32_t rate) {
    if (rate == kWhisperRate) return input;
    if (rate == 0 || input.empty()) return {};
    // Output samples per input sample: 48000 Hz gives 1/3, so 48000 samples become 16000.
    const double r = static_cast<double>(kWhisperRate) / static_cast<double>(rate);
    // std::round takes halves away from zero.
    const double len = std::round(static_cast<double>(input.size()) * r);
    // Very short input can round down to nothing: one sample at 48000 Hz gives 0.33, so the result
    // is empty and transcribe_captured reports that no audio was captured.
    const size_t n_out = len > 0 ? static_cast<size_t>(len) : 0;
    const size_t last = input.size() - 1;
    std::vector<float> out(n_out);
    for (size_t i = 0; i < n_out; ++i) {
        // The output sample's place in the input, split into a whole index and a fraction. From
        // 8000 Hz, r is 2, so output 3 lies at 1.5: halfway between input 1 and input 2.
        const double s = static_cast<double>(i) / r;
        const auto i0 = static_cast<size_t>(std::floor(s));
        const auto t = static_cast<float>(s - static_cast<double>(i0));
        // Both indexes stop at the last sample. Four samples at 8000 Hz give eight outputs, and
        // output 7 lies at 3.5; its right neighbour would be index 4, so the last value is held
        // instead.
        const float a = input[std::min(i0, last)];
        const float b = input[std::min(i0 + 1, last)];
        out[i] = (b - a) * t + a;
    }
    return out;
}

Result<std::string> transcribe_file(const std::string& model_path,
                                    const std::vector<float>& samples_16k,
                                    const std::optional<std::string>& language) {
    if (!text::is_valid_utf8(model_path)) return fail("model path is not valid UTF-8");
    // The library gets the path as a C string, which would end at the first NUL and name another
    // file.
    if (const auto nul = model_path.find('\0'); nul != std::string::npos) {
        return fail("load model: A null byte was detected in a user-provided string. Index: " +
                    std::to_string(nul));
    }
    // "auto" has the library detect the language; a missing and an empty choice both mean this.
    std::string lang = "auto";
    if (language && !language->empty()) {
        if (const auto nul = language->find('\0'); nul != std::string::npos) {
            // Thrown rather than returned, so transcribe_captured adds its "transcription task
            // failed" wording.
            throw std::invalid_argument("language holds a NUL byte at index " +
                                        std::to_string(nul));
        }
        lang = *language;
    }
    // The library takes the count as an int, so a larger one would not survive the cast below.
    if (samples_16k.size() > static_cast<size_t>(INT_MAX))
        throw std::length_error("too many samples");

    route_library_log();
    // Declared before the state, so the state is freed first.
    std::unique_ptr<whisper_context, FreeContext> ctx(
        whisper_init_from_file_with_params_no_state(model_path.c_str(), context_params()));
    if (!ctx) return fail("load model: Failed to create a new whisper context.");
    // The context was made without a state of its own, so the working state is created and freed
    // separately.
    std::unique_ptr<whisper_state, FreeState> state(whisper_init_state(ctx.get()));
    if (!state) return fail("create whisper state: Failed to create a new whisper context.");

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.n_threads = recognition_threads();
    params.translate = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // Only the pointer is stored: lang has to stay alive and unchanged until the recognition call
    // returns.
    params.language = lang.c_str();

    const int rc = whisper_full_with_state(ctx.get(), state.get(), params, samples_16k.data(),
                                           static_cast<int>(samples_16k.size()));
    if (rc != 0) return fail("transcription failed: " + full_error(rc));

    std::string transcript;
    const int n = whisper_full_n_segments_from_state(state.get());
    for (int i = 0; i < n; ++i) {
        const char* segment = whisper_full_get_segment_text_from_state(state.get(), i);
        if (segment == nullptr) continue;
        transcript += text::utf8_lossy(segment);
    }
    // Segments are joined with nothing between them, so the spaces the library puts at their edges
    // matter; trimming waits until the whole text is together.
    return std::string(text::trim_unicode(transcript));
}

Result<Json> transcribe_captured(std::optional<Captured> captured,
                                 const std::filesystem::path& model_path,
                                 const std::optional<std::string>& language) {
    if (!captured) return fail("not recording");
    if (captured->samples.empty() || captured->sample_rate == 0) return fail("no audio captured");
    auto samples = resample_to_16k(captured->samples, captured->sample_rate);
    // Frees the original samples before the model is loaded, so the long recognition step holds
    // just the resampled copy.
    captured.reset();
    if (samples.empty()) return fail("no audio captured");
    // An exception would otherwise escape a handler that answers with a Result; running out of
    // memory while loading a model can also end up here.
    try {
        return Json(TRY(transcribe_file(model_path.string(), samples, language)));
    } catch (const std::exception& e) {
        return fail(std::string("transcription task failed: ") + e.what());
    } catch (...) {
        return fail("transcription task failed: unknown failure");
    }
}

Result<Json> stt_stop_and_transcribe(SttState& state, const TranscribeArgs& args) {
    const auto path = TRY(stt_model_path(args.model));
    // Before the stop: without a model the recording keeps running, so nothing said is lost.
    std::error_code ec;
    // With the error code passed in, a lookup that fails counts as a missing model instead of
    // throwing.
    if (!std::filesystem::exists(path, ec)) {
        return fail("model '" + args.model + "' is not installed \u2014 download it first");
    }
    return transcribe_captured(stop_recording(state), path, args.language);
}

}  // namespace tavro::stt
