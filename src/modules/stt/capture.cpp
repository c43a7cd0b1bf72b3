/*
 * Records the microphone on a dedicated thread and hands the samples over as mono floats. The
 * start command spawns that thread and waits for its one start result; the thread owns the device
 * stream, whose callback appends to a shared SampleBuffer. Stop, length cap and abandonment travel
 * as flags in CaptureSignals. Cancel and stop move the recording out of the state under
 * recording_mu and join the thread after releasing it. The buffer's mutex and the signals' mutex
 * are never held together.
 */
#include "modules/stt/capture.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <system_error>
#include <utility>

#include "base/logging.hpp"
#include "base/threads.hpp"
#include "modules/stt/recording.hpp"
#include "platform/audio_capture.hpp"

namespace tavro::stt {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;

// "tavro-stt-capture" cut to the 15 bytes a thread name keeps.
constexpr const char* kCaptureThreadName = "tavro-stt-cap";
constexpr auto kAlivePoll = 200ms;

auto logger() {
    static auto l = log::get("tavro_lib::modules::stt");
    return l;
}

float convert(float x) {
    return x;
}
float convert(int16_t x) {
    return static_cast<float>(x) / 32768.0f;
}
// Unsigned samples rest at 32768, so that is taken off first: 0 gives -1.0, 32768 gives 0.0 and
// 65535 about 0.99997.
float convert(uint16_t x) {
    return static_cast<float>(static_cast<int32_t>(x) - 32768) / 32768.0f;
}

// Appends one slice as mono: frames of `channels` samples averaged, a short last frame over
// what it has. Stops at the buffer's cap; answers whether the cap is reached.
template <class T>
bool append_mono(SampleBuffer& buf, std::span<const T> slice, uint16_t channels) {
    std::lock_guard lock(buf.mu);
    auto& out = buf.samples;
    // A channel count of 0 also lands here; in the loop below a step of 0 would never advance.
    if (channels < 2) {
        for (T x : slice) {
            if (out.size() >= buf.limit) break;
            out.push_back(convert(x));
        }
    } else {
        // Five stereo samples make frames at 0, 2 and 4; the last has one sample, so n is 1 and
        // the sum is divided by 1, not 2.
        for (size_t i = 0; i < slice.size() && out.size() < buf.limit; i += channels) {
            const size_t n = std::min<size_t>(channels, slice.size() - i);
            float sum = 0.0f;
            for (size_t k = 0; k < n; ++k) sum += convert(slice[i + k]);
            out.push_back(sum / static_cast<float>(n));
        }
    }
    return out.size() >= buf.limit;
}

// The closure shares ownership of the buffer and the signals, so both live as long as the callback
// does. append_mono keeps answering true once the cap is reached; `told` limits the wake-up to the
// first time.
template <class T>
platform::InputDataCallback data_callback(std::shared_ptr<SampleBuffer> buf,
                                          std::shared_ptr<CaptureSignals> sig, uint16_t channels) {
    return std::function<void(std::span<const T>)>(
        [buf = std::move(buf), sig = std::move(sig), channels,
         told = false](std::span<const T> slice) mutable {
            if (append_mono(*buf, slice, channels) && !told) {
                told = true;
                std::lock_guard lock(sig->mu);
                sig->full = true;
                sig->cv.notify_all();
            }
        });
}

void send_start(CaptureSignals& sig, std::variant<CaptureStarted, std::string> result) {
    std::lock_guard lock(sig.mu);
    sig.start = std::move(result);
    sig.cv.notify_all();
}

// The capture thread: opens and plays the stream, then holds it until the stop message, the
// length cap (the device goes, the samples stay) or the end of the page that started it (the
// samples go too).
void capture_main(const std::shared_ptr<platform::AudioHost>& host,
                  const std::shared_ptr<CaptureSignals>& sig,
                  const std::shared_ptr<SampleBuffer>& buf, std::chrono::milliseconds max_recording,
                  const std::function<bool()>& alive) {
    auto device = host ? host->default_input_device() : nullptr;
    if (!device) return send_start(*sig, std::string("no default input device"));
    auto config = device->default_input_config();
    if (!config) return send_start(*sig, "input config: " + config.error());
    const uint16_t channels = config->channels;
    {
        std::lock_guard lock(buf->mu);
        const auto ms = static_cast<uint64_t>(std::max<int64_t>(max_recording.count(), 0));
        // One sample is kept per frame, so 48000 Hz for 120000 ms gives a cap of 5760000; the
        // product before the division needs 64 bits. It is set before the stream exists, so the
        // first slice already meets it.
        buf->limit = static_cast<size_t>(uint64_t{config->sample_rate} * ms / 1000);
    }
    platform::InputDataCallback data;
    switch (config->format) {
        case SampleFormat::F32:
            data = data_callback<float>(buf, sig, channels);
            break;
        case SampleFormat::I16:
            data = data_callback<int16_t>(buf, sig, channels);
            break;
        case SampleFormat::U16:
            data = data_callback<uint16_t>(buf, sig, channels);
            break;
        default:
            return send_start(*sig, "unsupported sample format: " +
                                        std::string(platform::sample_format_name(config->format)));
    }
    auto built = device->build_input_stream(*config, std::move(data), [](const std::string& error) {
        logger()->error("stt input stream error: {}", error);
    });
    if (!built) return send_start(*sig, built.error());
    std::unique_ptr<platform::InputStream> stream = std::move(built).value();
    if (auto played = stream->play(); !played) {
        auto text = "stream play: " + played.error();
        stream.reset();
        return send_start(*sig, std::move(text));
    }
    send_start(*sig, CaptureStarted{config->sample_rate, channels});

    std::unique_lock lock(sig->mu);
    while (!sig->stop) {
        if (sig->full && stream) {
            // Unlocked while the stream goes: its callback takes this mutex to set `full`, and a
            // teardown that waits for a running callback would otherwise deadlock. The loop then
            // starts over, because `stop` may have changed meanwhile.
            lock.unlock();
            stream.reset();
            lock.lock();
            continue;
        }
        if (alive) {
            lock.unlock();
            const bool still = alive();
            lock.lock();
            if (!still) {
                sig->abandoned = true;
                break;
            }
        }
        // Testing `stream` as well keeps a full recording from spinning here: once the stream is
        // gone, `full` stays true but no longer ends the wait.
        sig->cv.wait_for(lock, kAlivePoll, [&] { return sig->stop || (sig->full && stream); });
    }
    const bool abandoned = sig->abandoned;
    lock.unlock();
    // The stream goes before the samples are cleared, so no late callback can append to the
    // emptied buffer.
    stream.reset();
    if (abandoned) {
        std::lock_guard buf_lock(buf->mu);
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<float>().swap(buf->samples);
    }
}

}  // namespace

Result<Json> stt_start_recording(SttState& state, std::function<bool()> alive) {
    std::unique_lock lock(state.recording_mu);
    if (state.recording) {
        // A recording that reached its cap still holds samples and counts as running; an abandoned
        // one may be replaced. The reset joins its thread, so the old stream is gone before a new
        // one opens.
        if (!state.recording->abandoned()) return fail("already recording");
        // Its page went away and its thread has let the device go: clear it.
        state.recording.reset();
    }

    auto sig = std::make_shared<CaptureSignals>();
    auto buf = std::make_shared<SampleBuffer>();
    std::jthread thread;
    try {
        // The lambda takes copies and shared pointers, nothing from `state` by reference, since a
        // detached thread may outlive this call.
        thread = named_jthread(kCaptureThreadName,
                               [host = state.audio_host, sig, buf, max = state.config.max_recording,
                                alive = std::move(alive)] {
                                   capture_main(host, sig, buf, max, alive);
                                   std::lock_guard lock(sig->mu);
                                   sig->thread_ended = true;
                                   sig->cv.notify_all();
                               });
    } catch (const std::system_error& e) {
        return fail("spawn capture thread: " + e.code().message());
    }

    std::unique_lock slock(sig->mu);
    sig->cv.wait_until(slock, std::chrono::steady_clock::now() + state.config.start_timeout,
                       [&] { return sig->start.has_value() || sig->thread_ended; });
    if (sig->start && std::holds_alternative<CaptureStarted>(*sig->start)) {
        const auto started = std::get<CaptureStarted>(*sig->start);
        slock.unlock();
        auto rec = std::make_unique<Recording>();
        rec->signals = std::move(sig);
        rec->buffer = std::move(buf);
        rec->thread = std::move(thread);
        rec->sample_rate = started.sample_rate;
        state.recording = std::move(rec);
        return Json(nullptr);
    }
    if (sig->start) {
        auto text = std::get<std::string>(*sig->start);
        // The thread still needs this mutex to set thread_ended, so joining it with the lock held
        // would deadlock.
        slock.unlock();
        thread.join();
        return fail(std::move(text));
    }
    // Too slow, or ended without a word. A thread still opening the device finds the stop
    // already sent, lets the device go and ends on its own; nothing here waits for it.
    sig->stop = true;
    const bool ended = sig->thread_ended;
    slock.unlock();
    if (ended) {
        thread.join();
    } else {
        // A joinable jthread joins in its destructor, which would block this call until the device
        // answers.
        thread.detach();
    }
    return fail("timed out starting audio capture");
}

Result<Json> stt_cancel_recording(SttState& state) {
    std::unique_ptr<Recording> rec;
    {
        std::lock_guard lock(state.recording_mu);
        rec = std::move(state.recording);
    }
    rec.reset();  // stops, joins; the samples go with it
    return Json(nullptr);
}

std::optional<Captured> stop_recording(SttState& state) {
    std::unique_ptr<Recording> rec;
    {
        std::lock_guard lock(state.recording_mu);
        rec = std::move(state.recording);
    }
    if (!rec) return std::nullopt;
    {
        std::lock_guard lock(rec->signals->mu);
        rec->signals->stop = true;
        rec->signals->cv.notify_all();
    }
    // The signals' lock is released above because the thread needs it to finish. After the join
    // the abandoned flag can no longer change, so the test below is final.
    rec->thread.join();
    // The stream is gone with the thread: nothing is appended any more.
    if (rec->abandoned()) return std::nullopt;
    Captured out;
    {
        std::lock_guard lock(rec->buffer->mu);
        out.samples = std::move(rec->buffer->samples);
    }
    out.sample_rate = rec->sample_rate;
    return out;
}

}  // namespace tavro::stt
