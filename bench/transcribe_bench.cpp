// Transcription speed as the real-time factor (seconds of audio per second of processing) for
// 10 s of audio at 48 kHz, through the command's own path (resampling, model load, recognition,
// freeing): the tests' generated tiny model always, and a real model when one is found
// (TAVRO_BENCH_WHISPER_MODEL, else the first models/stt/ggml-*.bin in the app's data folder).
// Best of 3 runs after one warm-up.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "modules/stt/models.hpp"
#include "modules/stt/transcribe.hpp"
#include "results.hpp"
#include "stt/tiny_model.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kSeconds = 10.0;
constexpr uint32_t kRate = 48000;
constexpr int kRuns = 3;

// A voice-like signal: a gliding fundamental with a few harmonics, in syllables of 250 ms.
std::vector<float> audio() {
    std::vector<float> v(static_cast<size_t>(kSeconds * kRate));
    double phase = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f0 = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * f0 / kRate;
        const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 4 * t);
        double s = 0;
        for (int h = 1; h <= 5; ++h) s += std::sin(h * phase) / h;
        v[i] = static_cast<float>(0.2 * envelope * s);
    }
    return v;
}

std::optional<fs::path> real_model() {
    if (const char* env = std::getenv("TAVRO_BENCH_WHISPER_MODEL"); env && *env)
        return fs::path(env);
    auto dir = tavro::stt::stt_models_dir();
    if (!dir.ok()) return std::nullopt;
    std::error_code ec;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(*dir, ec)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("ggml-") && name.ends_with(".bin")) found.push_back(entry.path());
    }
    if (found.empty()) return std::nullopt;
    std::sort(found.begin(), found.end());
    return found.front();
}

// `id` and `figure` name the result for the table (results.hpp).
bool measure(const char* id, const std::string& figure, const char* label, const fs::path& model,
             const std::vector<float>& samples) {
    std::string text;
    double best = 1e9;
    for (int run = 0; run <= kRuns; ++run) {
        const auto start = Clock::now();
        auto result = tavro::stt::transcribe_captured(tavro::stt::Captured{samples, kRate}, model,
                                                      std::string("en"));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!result.ok()) {
            std::fprintf(stderr, "%s: %s\n", model.c_str(), result.error().c_str());
            return false;
        }
        text = result->get<std::string>();
        if (run > 0) best = std::min(best, seconds);
    }
    std::printf("%-28s %7.1f x real time  (%.0f ms for %.0f s)  \"%.40s\"\n", label,
                kSeconds / best, best * 1000, kSeconds, text.c_str());
    tavro::bench::record(
        {.id = id, .figure = figure, .tavro = kSeconds / best, .unit = "x real time"});
    return true;
}

}  // namespace

int main() {
    const auto samples = audio();
    const auto dir = fs::temp_directory_path() / ("tavro-bench-stt-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto tiny = dir / "ggml-test.bin";
    std::string error;
    bool ok = tavro::test::write_tiny_whisper_model(tiny, &error);
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    ok = ok && measure("stt.generated", "transcription real-time factor, generated tiny model",
                       "transcribe, generated model:", tiny, samples);
    std::error_code ec;
    fs::remove_all(dir, ec);

    if (auto model = real_model()) {
        const std::string label = "transcribe, " + model->filename().string() + ":";
        ok = measure("stt.real", "transcription real-time factor, " + model->filename().string(),
                     label.c_str(), *model, samples) &&
             ok;
    } else {
        std::printf("transcribe, real model:      none found (set TAVRO_BENCH_WHISPER_MODEL)\n");
        tavro::bench::record({.id = "stt.real",
                              .figure = "transcription real-time factor, a real model",
                              .unit = "x real time",
                              .note = "no model file found (set TAVRO_BENCH_WHISPER_MODEL)"});
    }
    return ok ? 0 : 1;
}
