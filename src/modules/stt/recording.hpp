#pragma once
// The running recording (private to the module).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tavro::stt {

// Mono samples, appended by the data callback on the sound system's thread.
struct SampleBuffer {
    std::mutex mu;
    std::vector<float> samples;
    // The length cap in samples; past it nothing more is appended.
    size_t limit = std::numeric_limits<size_t>::max();
};

struct CaptureStarted {
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
};

// What the starting command, the capture thread and the stop step tell each other.
struct CaptureSignals {
    std::mutex mu;
    std::condition_variable cv;
    // The capture thread's one start result: started, or the failure's text.
    std::optional<std::variant<CaptureStarted, std::string>> start;
    bool thread_ended = false;
    // The stop message (also set when the recording is dropped).
    bool stop = false;
    // The length cap was reached: the device can go.
    bool full = false;
    // The page that started the recording went away: the samples were dropped.
    bool abandoned = false;
};

struct Recording {
    std::shared_ptr<CaptureSignals> signals;
    std::shared_ptr<SampleBuffer> buffer;
    std::jthread thread;
    uint32_t sample_rate = 0;

    // Dropping a recording stops it and waits for its thread.
    ~Recording() {
        if (signals) {
            std::lock_guard lock(signals->mu);
            signals->stop = true;
            signals->cv.notify_all();
        }
        if (thread.joinable()) thread.join();
    }

    bool abandoned() const {
        std::lock_guard lock(signals->mu);
        return signals->abandoned;
    }
};

}  // namespace tavro::stt
