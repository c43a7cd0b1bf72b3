// Resampling, the recognition job against whisper.cpp with the generated tiny model, and the
// stop-and-transcribe command's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "modules/stt/models.hpp"
#include "modules/stt/transcribe.hpp"
#include "stt/tiny_model.hpp"
#include "test_util.hpp"

using namespace tavro;
using namespace tavro::stt;
using tavro::test::TempDir;

namespace {

// Each sample's phase comes from its index, not from a running sum, so rounding does not build up.
// Calls at different rates sample the same wave from time zero, which lets a resampled tone be
// compared index by index. The length truncates: 1.5 s at 16000 gives 24000 samples.
std::vector<float> sine(double freq, double seconds, uint32_t rate, float amplitude = 0.3f) {
    std::vector<float> v(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * freq *
                                                       static_cast<double>(i) / rate));
    }
    return v;
}

// The model file is written once for the whole suite and shared, since its embedding table alone
// covers the full vocabulary. Tests must leave it as it is; files they add to the folder need
// other names.
class SttTinyModel : public ::testing::Test {
  protected:
    // dir_ has to be set first because model() dereferences it.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        std::string error;
        ASSERT_TRUE(test::write_tiny_whisper_model(model(), &error)) << error;
    }
    static void TearDownTestSuite() {
        // Deleting the TempDir also removes the model and whatever the tests put beside it.
        delete dir_;
        dir_ = nullptr;
    }
    static std::filesystem::path model() { return *dir_ / "ggml-tiny.bin"; }
    static TempDir* dir_;
};
TempDir* SttTinyModel::dir_ = nullptr;

}  // namespace

// whisper.cpp computes with as many threads as the process may use CPUs, 1 to 8.
TEST(SttThreads, FollowTheCpuSet) {
    // Zero lies outside the 1 to 8 range, so a body that did not run cannot pass for a result.
    // on_cpus joins its thread before it returns, so the value is ready to read.
    int threads = 0;
    ASSERT_TRUE(tavro::test::on_cpus(1, [&] { threads = recognition_threads(); }));
    EXPECT_EQ(threads, 1);
    EXPECT_GE(recognition_threads(), 1);
    EXPECT_LE(recognition_threads(), 8);
}

TEST(SttResample, FollowsTheInterpolationAndLengthRules) {
    struct Case {
        const char* what;
        std::vector<float> in;
        uint32_t rate;
        std::vector<float> out;
    };
    // The output length is samples x 16000 / rate, rounded: one sample at 48 kHz gives 0.33, so
    // none. Output i reads the input at i x rate / 16000: at 32 kHz the two outputs take inputs 0
    // and 2, at 8 kHz the positions are 0, 0.5, 1 and 1.5, the last past the end and so held.
    const std::vector<Case> cases = {
        {"16 kHz is copied", {0.1f, -0.2f, 0.3f}, 16000, {0.1f, -0.2f, 0.3f}},
        {"3 samples at 48 kHz make 1, the first", {0.25f, 0.5f, 0.75f}, 48000, {0.25f}},
        {"1 sample at 48 kHz makes none", {0.5f}, 48000, {}},
        {"nothing stays nothing", {}, 44100, {}},
        {"rate 0 gives nothing", {0.5f, 0.5f}, 0, {}},
        // 8 kHz doubles: midpoints between samples, the last held.
        {"upsampling interpolates", {0.0f, 1.0f}, 8000, {0.0f, 0.5f, 1.0f, 1.0f}},
        // 3 x 16000 / 32000 = 1.5 rounds away from zero to 2.
        {"a half rounds up", {0.1f, 0.2f, 0.3f}, 32000, {0.1f, 0.3f}},
    };
    for (const auto& c : cases) EXPECT_EQ(resample_to_16k(c.in, c.rate), c.out) << c.what;
}

TEST(SttResample, KeepsFrequencyAndDuration) {
    for (const uint32_t rate : {44100u, 48000u}) {
        const auto in = sine(440, 2.0, rate);
        const auto out = resample_to_16k(in, rate);
        // This must stop the test on a mismatch, because the loop below indexes both vectors by
        // out's size.
        ASSERT_EQ(out.size(), 32000u) << rate;
        const auto expected = sine(440, 2.0, 16000);
        float worst = 0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - expected[i]));
        // Linear interpolation of this tone errs by about 0.00015 at 44.1 kHz, while a shift of
        // one output sample would reach about 0.05, so the limit separates rounding from a wrong
        // position.
        EXPECT_LT(worst, 0.005f) << rate;
    }
}

TEST_F(SttTinyModel, SoundGivesTheModelsTextInEveryLanguageSetting) {
    const auto tone = sine(440, 1.5, 16000);
    // Unset, empty and named languages must agree: the model's embeddings for language tokens are
    // zero, so the choice cannot sway its answer.
    for (const std::optional<std::string>& language :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("ja")}) {
        auto text = transcribe_file(model().string(), tone, language);
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(*text, test::kTinyModelText) << language.value_or("null");
    }
}

TEST_F(SttTinyModel, SilenceGivesAnEmptyText) {
    // Under 100 ms whisper.cpp decodes nothing; longer, the model sees the silence.
    for (const double seconds : {0.05, 2.0}) {
        // 0.05 s makes 800 samples and 2 s makes 32000; both must succeed with an empty text
        // rather than fail.
        auto text = transcribe_file(model().string(),
                                    std::vector<float>(static_cast<size_t>(seconds * 16000), 0.0f),
                                    std::nullopt);
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(*text, "") << seconds;
    }
}

TEST_F(SttTinyModel, LoadFailuresKeepTheLibrarysTexts) {
    const auto corrupt = *dir_ / "corrupt.bin";
    test::write_file(corrupt, "ggml but not a model at all");
    struct Case {
        std::string path;
        std::string error;
    };
    // The explicit length 8 keeps the bytes after the NUL, which a plain literal would lose; the
    // NUL sits at index 2, as the message reports. The byte 0xff cannot occur in UTF-8.
    const std::vector<Case> cases = {
        {corrupt.string(), "load model: Failed to create a new whisper context."},
        {(*dir_ / "missing.bin").string(), "load model: Failed to create a new whisper context."},
        {std::string("ab\0c.bin", 8),
         "load model: A null byte was detected in a user-provided string. Index: 2"},
        {(*dir_ / "\xff.bin").string(), "model path is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto text = transcribe_file(c.path, sine(440, 1, 16000), std::nullopt);
        ASSERT_FALSE(text.ok()) << c.path;
        EXPECT_EQ(text.error(), c.error);
    }
}

TEST_F(SttTinyModel, CapturedSamplesAreResampledAndTranscribed) {
    // 72000 samples at 48 kHz become 24000 before recognition; the answer is a Json string, unlike
    // transcribe_file's plain text.
    auto text =
        transcribe_captured(Captured{sine(440, 1.5, 48000), 48000}, model(), std::string("en"));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, Json(test::kTinyModelText));
}

TEST_F(SttTinyModel, CapturedAudioErrors) {
    struct Case {
        const char* what;
        std::optional<Captured> captured;
        std::optional<std::string> language;
        std::string error;
    };
    // The last case has usable audio, so the failure can only come from the language; its length 3
    // keeps the embedded NUL.
    const std::vector<Case> cases = {
        {"nothing recording", std::nullopt, std::nullopt, "not recording"},
        {"no samples", Captured{{}, 48000}, std::nullopt, "no audio captured"},
        {"rate 0", Captured{{0.1f, 0.2f}, 0}, std::nullopt, "no audio captured"},
        {"resampled to nothing", Captured{{0.1f}, 48000}, std::nullopt, "no audio captured"},
        {"NUL in the language", Captured{sine(440, 1, 16000), 16000}, std::string("e\0n", 3),
         "transcription task failed: "},
    };
    for (const auto& c : cases) {
        auto text = transcribe_captured(c.captured, model(), c.language);
        ASSERT_FALSE(text.ok()) << c.what;
        // Only the beginning is compared, as the text after "transcription task failed: " is left
        // open.
        EXPECT_EQ(text.error().substr(0, c.error.size()), c.error)
            << c.what << ": " << text.error();
    }
}

TEST_F(SttTinyModel, StopChecksTheModelBeforeTheRecording) {
    TempDir data;
    // Declared after data, so the variable is restored before the folder it names is removed.
    test::ScopedEnv env("XDG_DATA_HOME", data.path().string());
    SttState state;

    // Nothing is recording in any of the three calls, so an answer about the model shows that it
    // was checked first.
    auto unknown = stt_stop_and_transcribe(state, {"huge", std::nullopt});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown stt model: huge");

    auto missing = stt_stop_and_transcribe(state, {"tiny", std::nullopt});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "model 'tiny' is not installed \u2014 download it first");

    const auto path = stt_model_path("tiny");
    ASSERT_TRUE(path.ok());
    // The model writer opens the file but does not create its folders.
    std::filesystem::create_directories(path->parent_path());
    ASSERT_TRUE(test::write_tiny_whisper_model(*path));
    // With the model now in place, the same request gets past the model check and reaches the
    // missing recording.
    auto idle = stt_stop_and_transcribe(state, {"tiny", std::string("en")});
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error(), "not recording");
}
