// Recording: the start/stop/cancel state machine and the sample conversions against a stand-in
// sound host, and the real capture path against a private PulseAudio playing a known tone.
#include <gtest/gtest.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.hpp"
#include "log_capture.hpp"
#include "modules/stt/capture.hpp"
#include "modules/stt/recording.hpp"
#include "modules/stt/state.hpp"
#include "platform/audio_capture.hpp"
#include "stt/pulse_server.hpp"
#include "test_util.hpp"

namespace tavro::stt {
namespace {

using namespace std::chrono_literals;
using platform::InputConfig;
using platform::SampleFormat;

// Long enough for a loaded machine; only reached when something is broken.
constexpr auto kPatience = 60s;

// What the stand-in device does and what was done to it.
struct FakeAudio {
    // The capture code's callbacks run with this mutex held, in deliver and fail_stream. A
    // callback that destroyed the stream on the same thread would deadlock, because ~FakeStream
    // takes the mutex again through set.
    std::mutex mu;
    std::condition_variable cv;
    bool has_device = true;
    bool hold_device = false;  // default_input_device waits while set
    Result<InputConfig> config = InputConfig{16000, 1, SampleFormat::F32};
    std::string build_error;
    std::string play_error;
    platform::InputDataCallback data;
    platform::InputErrorCallback error;
    bool streaming = false;
    int streams_dropped = 0;
    std::string device_thread;

    void set(auto change) {
        std::lock_guard lock(mu);
        change(*this);
        cv.notify_all();
    }
    // The condition runs with mu held, so it may read fields but must not call set or deliver.
    // False means kPatience ran out.
    bool wait_for(auto cond) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kPatience, [&] { return cond(*this); });
    }
    // Delivers one slice the way the sound system does, while a stream plays.
    template <class T>
    bool deliver(std::vector<T> slice) {
        std::lock_guard lock(mu);
        if (!streaming) return false;
        // T must match the callback the capture code chose for the configured format. std::get
        // throws for another type, so an F32 config goes with deliver<float>.
        std::get<std::function<void(std::span<const T>)>>(data)(std::span<const T>(slice));
        return true;
    }
    void fail_stream(const std::string& text) {
        // Unlike deliver this does not look at `streaming`: the caller must have a stream open,
        // since the handler is set when one is built and cleared when it goes.
        std::lock_guard lock(mu);
        error(text);
    }
};

class FakeStream final : public platform::InputStream {
  public:
    explicit FakeStream(std::shared_ptr<FakeAudio> a) : a_(std::move(a)) {}
    ~FakeStream() override {
        // Going through set wakes a test that waits for the drop, and lets it see all four changes
        // made together.
        a_->set([](FakeAudio& a) {
            a.streaming = false;
            a.data = {};
            a.error = {};
            ++a.streams_dropped;
        });
    }
    Status play() override {
        std::lock_guard lock(a_->mu);
        // On failure `streaming` stays false, yet the stream object exists, so its destruction
        // still adds one to streams_dropped.
        if (!a_->play_error.empty()) return fail(a_->play_error);
        a_->streaming = true;
        a_->cv.notify_all();
        return {};
    }

  private:
    std::shared_ptr<FakeAudio> a_;
};

class FakeDevice final : public platform::InputDevice {
  public:
    explicit FakeDevice(std::shared_ptr<FakeAudio> a) : a_(std::move(a)) {}
    Result<InputConfig> default_input_config() override {
        std::lock_guard lock(a_->mu);
        return a_->config;
    }
    Result<std::unique_ptr<platform::InputStream>> build_input_stream(
        const InputConfig&, platform::InputDataCallback data,
        platform::InputErrorCallback error) override {
        std::lock_guard lock(a_->mu);
        if (!a_->build_error.empty()) return fail(a_->build_error);
        // There is one slot for callbacks, so a second stream built while the first lives would
        // take over its deliveries. Tests that open another stream first see the earlier one
        // dropped.
        a_->data = std::move(data);
        a_->error = std::move(error);
        return std::unique_ptr<platform::InputStream>(std::make_unique<FakeStream>(a_));
    }

  private:
    std::shared_ptr<FakeAudio> a_;
};

class FakeHost final : public platform::AudioHost {
  public:
    explicit FakeHost(std::shared_ptr<FakeAudio> a) : a_(std::move(a)) {}
    std::unique_ptr<platform::InputDevice> default_input_device() override {
        std::unique_lock lock(a_->mu);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        a_->device_thread = name;
        // The wait gives up mu, which lets the test change hold_device through set while this
        // thread is blocked.
        a_->cv.wait(lock, [&] { return !a_->hold_device; });
        if (!a_->has_device) return nullptr;
        return std::make_unique<FakeDevice>(a_);
    }

  private:
    std::shared_ptr<FakeAudio> a_;
};

struct Fixture {
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    SttState state;
    Fixture() { state.audio_host = std::make_shared<FakeHost>(audio); }
};

std::string start_error(SttState& state, std::function<bool()> alive = {}) {
    auto r = stt_start_recording(state, std::move(alive));
    return r.ok() ? std::string("<ok>") : r.error();
}

// Walks the opening steps in order: device, config, format, build, play. The config and play
// errors gain a prefix, while the build error comes through as the device gave it.
TEST(SttCapture, StartFailuresLeaveNothingRecording) {
    struct Case {
        const char* what;
        std::function<void(FakeAudio&)> setup;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no device", [](FakeAudio& a) { a.has_device = false; }, "no default input device"},
        {"config fails", [](FakeAudio& a) { a.config = fail("device gone"); },
         "input config: device gone"},
        {"I32",
         [](FakeAudio& a) {
             a.config = InputConfig{48000, 2, SampleFormat::I32};
         },
         "unsupported sample format: I32"},
        {"U8",
         [](FakeAudio& a) {
             a.config = InputConfig{8000, 1, SampleFormat::U8};
         },
         "unsupported sample format: U8"},
        {"F64",
         [](FakeAudio& a) {
             a.config = InputConfig{44100, 2, SampleFormat::F64};
         },
         "unsupported sample format: F64"},
        {"build fails", [](FakeAudio& a) { a.build_error = "device busy"; }, "device busy"},
        {"play fails", [](FakeAudio& a) { a.play_error = "suspended"; }, "stream play: suspended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.audio->set(c.setup);
        EXPECT_EQ(start_error(f.state), c.expected);
        EXPECT_EQ(f.state.recording, nullptr);
        EXPECT_FALSE(stop_recording(f.state).has_value());
        // A stream that failed to play was let go.
        EXPECT_EQ(f.audio->streams_dropped, c.expected.starts_with("stream play") ? 1 : 0);
    }
}

// Each row gives the device format, the slices as a device would send them, and the mono floats a
// stop should return. Channels are averaged per frame.
TEST(SttCapture, SlicesBecomeMonoFloatSamples) {
    struct Case {
        const char* what;
        InputConfig config;
        std::function<bool(FakeAudio&)> deliver;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {"f32 mono unchanged",
         {16000, 1, SampleFormat::F32},
         [](FakeAudio& a) {
             return a.deliver<float>({0.25f, -0.5f, 1.5f});
         },
         {0.25f, -0.5f, 1.5f}},
        // A stereo slice of 5: two frames averaged, the last sample a frame of its own.
        {"f32 stereo, odd slice",
         {48000, 2, SampleFormat::F32},
         [](FakeAudio& a) {
             // (0.1 + 0.3) / 2 = 0.2 and (-1.0 + 0.0) / 2 = -0.5. The lone 0.8 is divided by the
             // one sample present; dividing by the channel count would give 0.4.
             return a.deliver<float>({0.1f, 0.3f, -1.0f, 0.0f, 0.8f});
         },
         {0.2f, -0.5f, 0.8f}},
        {"i16 mono",
         {16000, 1, SampleFormat::I16},
         [](FakeAudio& a) {
             return a.deliver<int16_t>({-32768, 16384, 0, 32767});
         },
         {-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}},
        {"u16 mono",
         {16000, 1, SampleFormat::U16},
         [](FakeAudio& a) {
             // Unsigned samples have silence at 32768, so that is subtracted first: 0 becomes
             // -32768 / 32768 = -1.0 and 49152 becomes 16384 / 32768 = 0.5.
             return a.deliver<uint16_t>({0, 32768, 49152});
         },
         {-1.0f, 0.0f, 0.5f}},
        {"i16 three channels, short last frame",
         {44100, 3, SampleFormat::I16},
         [](FakeAudio& a) {
             // The full frame sums to -16384, so its mean is -16384 / 3 before scaling, about
             // -0.167 after. The short frame, 8192 and -8192, cancels to 0 whatever it is divided
             // by.
             return a.deliver<int16_t>({-32768, 0, 16384, 8192, -8192});
         },
         {-16384.0f / 3 / 32768.0f, 0.0f}},
        {"u16 stereo, two slices",
         {22050, 2, SampleFormat::U16},
         [](FakeAudio& a) {
             return a.deliver<uint16_t>({0, 32768}) && a.deliver<uint16_t>({49152, 49152, 32768});
         },
         {-0.5f, 0.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.audio->config = c.config;
        ASSERT_EQ(start_error(f.state), "<ok>");
        // deliver returns false unless play has run, so this also checks that an ok start means
        // the stream is already playing.
        ASSERT_TRUE(c.deliver(*f.audio));
        auto got = stop_recording(f.state);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->sample_rate, c.config.sample_rate);
        ASSERT_EQ(got->samples.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(got->samples[i], c.expected[i]) << i;
        // The stop let the device go.
        EXPECT_FALSE(f.audio->streaming);
    }
}

TEST(SttCapture, RunsOnItsOwnNamedThread) {
    Fixture f;
    ASSERT_EQ(start_error(f.state), "<ok>");
    EXPECT_EQ(f.audio->device_thread, "tavro-stt-cap");
    EXPECT_EQ(stt_cancel_recording(f.state).value(), Json(nullptr));
}

TEST(SttCapture, SecondStartIsRefusedAndTheFirstGoesOn) {
    Fixture f;
    ASSERT_EQ(start_error(f.state), "<ok>");
    ASSERT_TRUE(f.audio->deliver<float>({0.5f}));
    EXPECT_EQ(start_error(f.state), "already recording");
    ASSERT_TRUE(f.audio->deliver<float>({0.25f}));
    auto got = stop_recording(f.state);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->samples, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_FALSE(stop_recording(f.state).has_value());
}

TEST(SttCapture, CancelDropsTheRecordingAndAnotherCanStart) {
    Fixture f;
    EXPECT_EQ(stt_cancel_recording(f.state).value(), Json(nullptr));
    ASSERT_EQ(start_error(f.state), "<ok>");
    ASSERT_TRUE(f.audio->deliver<float>({0.5f, 0.5f}));
    EXPECT_EQ(stt_cancel_recording(f.state).value(), Json(nullptr));
    // Checked with no wait: the cancel must have let the device go by the time it returns.
    EXPECT_FALSE(f.audio->streaming);
    EXPECT_EQ(f.state.recording, nullptr);
    ASSERT_EQ(start_error(f.state), "<ok>");
    ASSERT_TRUE(f.audio->deliver<float>({0.125f}));
    auto got = stop_recording(f.state);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->samples, std::vector<float>{0.125f});
}

TEST(SttCapture, StreamErrorsAreLoggedAndTheRecordingGoesOn) {
    test::LogCapture logs("tavro_lib::modules::stt");
    Fixture f;
    ASSERT_EQ(start_error(f.state), "<ok>");
    ASSERT_TRUE(f.audio->deliver<float>({0.5f}));
    f.audio->fail_stream("device unplugged");
    f.audio->fail_stream("still unplugged");
    EXPECT_NE(f.state.recording, nullptr);
    ASSERT_TRUE(f.audio->deliver<float>({-0.5f}));
    EXPECT_EQ(logs.text(),
              "error|stt input stream error: device unplugged\n"
              "error|stt input stream error: still unplugged\n");
    auto got = stop_recording(f.state);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(SttCapture, StartGivesUpOnADeviceThatDoesNotOpen) {
    Fixture f;
    f.state.config.start_timeout = 50ms;
    f.audio->hold_device = true;
    EXPECT_EQ(start_error(f.state), "timed out starting audio capture");
    // The capture thread is still blocked in default_input_device at this point, so the start
    // gives up the recording without waiting for it.
    EXPECT_EQ(f.state.recording, nullptr);
    // The late thread finds the start abandoned: it opens, lets the device go and ends.
    f.audio->set([](FakeAudio& a) { a.hold_device = false; });
    // This has to finish before the next start. The late stream's destructor clears the shared
    // callbacks and `streaming`, and would otherwise cut off the new stream.
    ASSERT_TRUE(
        f.audio->wait_for([](FakeAudio& a) { return a.streams_dropped == 1 && !a.streaming; }));
    f.state.config.start_timeout = 5s;
    ASSERT_EQ(start_error(f.state), "<ok>");
    EXPECT_EQ(stt_cancel_recording(f.state).value(), Json(nullptr));
}

TEST(SttCapture, LengthCapReleasesTheDeviceAndKeepsWhatItHolds) {
    Fixture f;
    f.audio->config = InputConfig{100, 2, SampleFormat::F32};
    f.state.config.max_recording = 1s;  // 100 mono samples
    ASSERT_EQ(start_error(f.state), "<ok>");
    std::vector<float> frames;
    for (int i = 0; i < 120; ++i) frames.insert(frames.end(), {i / 128.0f, i / 128.0f});
    // The 240 floats go in as two slices of 60 frames. The cap of 100 falls inside the second, so
    // 40 of its frames are kept and 20 are cut off.
    ASSERT_TRUE(f.audio->deliver<float>(std::vector<float>(frames.begin(), frames.begin() + 120)));
    ASSERT_TRUE(f.audio->deliver<float>(std::vector<float>(frames.begin() + 120, frames.end())));
    // The release can only happen after deliver returns, since ~FakeStream needs the mutex that
    // deliver holds; hence the wait.
    ASSERT_TRUE(
        f.audio->wait_for([](FakeAudio& a) { return !a.streaming && a.streams_dropped == 1; }));
    // Still a recording until someone stops it.
    EXPECT_EQ(start_error(f.state), "already recording");
    auto got = stop_recording(f.state);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->samples.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(got->samples[i], i / 128.0f);
}

TEST(SttCapture, RecordingEndsWhenItsPageIsGone) {
    Fixture f;
    // Shared with the callable by copy, and atomic, because the capture side may call it from
    // another thread while the recording lives.
    auto page_open = std::make_shared<std::atomic<bool>>(true);
    auto alive = [page_open] { return page_open->load(); };
    ASSERT_EQ(start_error(f.state, alive), "<ok>");
    ASSERT_TRUE(f.audio->deliver<float>({0.5f}));
    page_open->store(false);
    // Nobody stops or cancels here: the capture side has to ask `alive` on its own and drop the
    // stream.
    ASSERT_TRUE(f.audio->wait_for([](FakeAudio& a) { return a.streams_dropped == 1; }));
    // The next start is free to open the device again.
    ASSERT_EQ(start_error(f.state), "<ok>");
    EXPECT_EQ(stt_cancel_recording(f.state).value(), Json(nullptr));

    // A stop after the page went away finds nothing to keep.
    page_open->store(true);
    ASSERT_EQ(start_error(f.state, alive), "<ok>");
    ASSERT_TRUE(f.audio->deliver<float>({0.5f}));
    page_open->store(false);
    // Three by now: the first page's stream, the cancelled one, and this one.
    ASSERT_TRUE(f.audio->wait_for([](FakeAudio& a) { return a.streams_dropped == 3; }));
    // Unlike a recording ended by the length cap, the 0.5 already captured is thrown away.
    EXPECT_FALSE(stop_recording(f.state).has_value());
    EXPECT_EQ(f.state.recording, nullptr);
}

TEST(SttCapture, StateGoingAwayStopsTheRecording) {
    auto audio = std::make_shared<FakeAudio>();
    {
        SttState state;
        state.audio_host = std::make_shared<FakeHost>(audio);
        ASSERT_EQ(start_error(state), "<ok>");
        EXPECT_TRUE(audio->streaming);
    }
    // Read without a wait: destroying the state must itself wait until the stream is gone.
    EXPECT_FALSE(audio->streaming);
    EXPECT_EQ(audio->streams_dropped, 1);
}

// ---- The real sound server ----

// Plays `seconds` of a sine into the private server's sink and returns once it has been heard.
void play_tone(double hz, double seconds) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    int err = 0;
    pa_simple* out = pa_simple_new(nullptr, "tavro-test", PA_STREAM_PLAYBACK, "tavro_test", "tone",
                                   &spec, nullptr, nullptr, &err);
    ASSERT_NE(out, nullptr) << pa_strerror(err);
    std::vector<float> tone(static_cast<size_t>(seconds * spec.rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / spec.rate));
    EXPECT_EQ(pa_simple_write(out, tone.data(), tone.size() * sizeof(float), &err), 0)
        << pa_strerror(err);
    // A write returns once the data is buffered, so without the drain the free below would cut off
    // the end of the tone.
    EXPECT_EQ(pa_simple_drain(out, &err), 0) << pa_strerror(err);
    pa_simple_free(out);
}

// The loud part of a recording: first to last sample above a third of the tone's amplitude.
std::pair<size_t, size_t> loud_span(const std::vector<float>& s) {
    // With no loud sample this gives first = size and last = 0, so first < last fails; callers
    // test that before using the span. Quiet samples within the tone, near its zero crossings, do
    // not split the span.
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > 0.15f) {
            first = std::min(first, i);
            last = i;
        }
    }
    return {first, last};
}

bool source_in_use() {
    // "pactl list short source-outputs" prints one line per open recording stream.
    FILE* p = popen("pactl list short source-outputs 2>/dev/null", "r");
    // A failed popen counts as in use, so a wait for the stream to close cannot pass just because
    // nothing could be asked.
    if (!p) return true;
    char buf[256];
    const bool any = fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    return any;
}

bool wait_until(auto cond) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(SttCapturePulse, RecordsATonePlayedIntoTheDefaultSource) {
    test::PulseServer server;
    ASSERT_FALSE(server.socket().empty()) << server.error();
    SttState state;
    ASSERT_EQ(start_error(state), "<ok>");
    constexpr double kSeconds = 1.0;
    play_tone(440, kSeconds);
    // Stop once the tone and a little quiet after it have reached the recording.
    ASSERT_TRUE(wait_until([&] {
        // The capture thread appends to this buffer, so reading it needs its mutex. The lock ends
        // with each check and is not held during the sleeps.
        std::lock_guard lock(state.recording->buffer->mu);
        const auto& s = state.recording->buffer->samples;
        const auto [first, last] = loud_span(s);
        // 4800 samples are 0.1 s at 48000 Hz. The first < last part matters: in silence last is 0,
        // and the length alone would then satisfy the second part.
        return first < last && s.size() - last > 4800;
    }));
    auto got = stop_recording(state);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->sample_rate, 48000u);
    const auto& s = got->samples;
    ASSERT_GE(s.size(), static_cast<size_t>(kSeconds * 48000));
    const auto [first, last] = loud_span(s);
    ASSERT_LT(first, last);
    // At least 45600 of the tone's 48000 samples; the ends can lose a little because a sine starts
    // and stops below the threshold.
    ASSERT_GE(last - first + 1, static_cast<size_t>(0.95 * kSeconds * 48000));
    // The tone's pitch from the median distance between its upward zero crossings: a server
    // short of CPU may leave gaps of silence in the recording, which a count of crossings over the
    // whole span would read as a lower pitch.
    std::vector<size_t> periods;
    // 0 stands for "no crossing yet". The loop starts at first + 1, so 0 cannot be the index of a
    // real one.
    size_t previous = 0;
    for (size_t i = first + 1; i <= last; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (previous != 0) periods.push_back(i - previous);
            previous = i;
        }
    }
    ASSERT_GE(periods.size(), 100u);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    // 48000 / 440 is 109.09, so the median should be 109 samples, read as 440.4 Hz. The tolerance
    // of 22 Hz accepts periods from 104 to 114 samples.
    const double hz = 48000.0 / static_cast<double>(periods[periods.size() / 2]);
    EXPECT_NEAR(hz, 440.0, 22.0);
    // The stop closed the recording stream.
    EXPECT_TRUE(wait_until([] { return !source_in_use(); }));
}

TEST(SttCapturePulse, LengthCapClosesTheStreamAndKeepsTheStart) {
    test::PulseServer server;
    ASSERT_FALSE(server.socket().empty()) << server.error();
    SttState state;
    state.config.max_recording = 250ms;
    ASSERT_EQ(start_error(state), "<ok>");
    ASSERT_TRUE(wait_until([] { return !source_in_use(); }));
    EXPECT_EQ(start_error(state), "already recording");
    auto got = stop_recording(state);
    ASSERT_TRUE(got.has_value());
    // 0.25 s at 48000 Hz is exactly 12000 mono samples. Nothing is played: silence counts toward
    // the cap as well.
    EXPECT_EQ(got->samples.size(), 12000u);
}

TEST(SttCapturePulse, NoServerMeansNoDevice) {
    test::TempDir dir;
    // The path lies in a new temporary folder where nothing listens. libpulse tries just the
    // address in PULSE_SERVER, so a sound server on the machine is not used instead.
    test::ScopedEnv env("PULSE_SERVER", "unix:" + (dir / "none").string());
    SttState state;
    EXPECT_EQ(start_error(state), "no default input device");
    EXPECT_EQ(state.recording, nullptr);
}

}  // namespace
}  // namespace tavro::stt
