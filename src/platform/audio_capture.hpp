#pragma once
// Recording from the default microphone: a host gives its default input device, the device
// its default configuration, and an input stream built for one sample format delivers
// interleaved samples to a data callback on a thread of its own. Dropping the stream stops
// capture and releases the device.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace tavro::platform {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ...
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
};

// One callback per supported format; the slice holds whole or partial frames, interleaved.
using InputDataCallback = std::variant<std::function<void(std::span<const float>)>,
                                       std::function<void(std::span<const int16_t>)>,
                                       std::function<void(std::span<const uint16_t>)>>;
// Called with the system's description of a failure while capturing.
using InputErrorCallback = std::function<void(const std::string&)>;

class InputStream {
  public:
    virtual ~InputStream() = default;
    // Starts delivering samples; the error is the system's text.
    virtual Status play() = 0;
};

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual Result<InputConfig> default_input_config() = 0;
    // The callback's format must match `config.format`; the error is the system's text.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                    InputDataCallback data,
                                                                    InputErrorCallback error) = 0;
};

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    // Null when there is none, or no sound server answers.
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// The desktop's sound server (PulseAudio, or PipeWire's PulseAudio service), reached the way
// its clients are (PULSE_SERVER, the user's runtime folder). Connects only when asked.
std::shared_ptr<AudioHost> default_audio_host();

}  // namespace tavro::platform
