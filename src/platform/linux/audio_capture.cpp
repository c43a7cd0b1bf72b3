// The microphone through PulseAudio: the server's default source is the default input device,
// its rate and channel count the default configuration (samples asked for as 32-bit float),
// and a simple-API record stream read by a thread of ours is the input stream.
#include "platform/audio_capture.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "base/threads.hpp"

namespace tavro::platform {

// The switch has no default, so the return after it serves only a value cast in from outside the
// enum.
std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    return "unknown";
}

namespace {

constexpr const char* kClientName = "Tavro";

// An empty name or a zero rate or channel count means the server gave no answer; default_source
// turns these into nullopt.
struct SourceInfo {
    std::string name;
    uint32_t rate = 0;
    uint8_t channels = 0;
};

// A short-lived connection that asks the server for its default source. A server that does
// not answer within a few seconds counts as none.
class ServerQuery {
  public:
    // The context stays null when either allocation fails, so default_source needs to test only
    // context_.
    ServerQuery() : loop_(pa_mainloop_new()) {
        if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), kClientName);
    }
    // The context goes first because it runs on the loop's API, which must still exist while it
    // disconnects.
    ~ServerQuery() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    ServerQuery(const ServerQuery&) = delete;
    ServerQuery& operator=(const ServerQuery&) = delete;

    // Works in three steps: connect, ask for the name of the default source, then look that name
    // up for its rate and channel count. Each step has its own time limit in run_until. The
    // callbacks run on this thread, inside the dispatch of run_until, so Reply needs no lock.
    std::optional<SourceInfo> default_source() {
        // Never start a server of our own: no server means no microphone.
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::nullopt;
        // The wait also ends when the connection fails or terminates, so a true result does not
        // yet mean ready; the state is tested again below.
        const bool connected = run_until([this] {
            const auto s = pa_context_get_state(context_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!connected || pa_context_get_state(context_) != PA_CONTEXT_READY) return std::nullopt;

        struct Reply {
            bool done = false;
            SourceInfo info;
        } reply;
        auto* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* i, void* data) {
                auto* r = static_cast<Reply*>(data);
                if (i && i->default_source_name) r->info.name = i->default_source_name;
                r->done = true;
            },
            &reply);
        if (!wait(op, reply.done) || reply.info.name.empty()) return std::nullopt;

        // The first answer left done set; without this reset the second wait would return at once
        // with a rate of 0.
        reply.done = false;
        op = pa_context_get_source_info_by_name(
            context_, reply.info.name.c_str(),
            [](pa_context*, const pa_source_info* i, int eol, void* data) {
                auto* r = static_cast<Reply*>(data);
                // Called once with eol 0 for the source and once more with a nonzero eol for the
                // end of the list or an error. Only that last call sets done; after an error the
                // rate is still 0 and is rejected below.
                if (eol == 0 && i) {
                    r->info.rate = i->sample_spec.rate;
                    r->info.channels = i->sample_spec.channels;
                } else {
                    r->done = true;
                }
            },
            &reply);
        if (!wait(op, reply.done) || reply.info.rate == 0 || reply.info.channels == 0)
            return std::nullopt;
        return reply.info;
    }

  private:
    // Takes over the caller's reference to op and releases it whether or not the answer came. A
    // null op means the request could not be made.
    bool wait(pa_operation* op, const bool& done) {
        if (!op) return false;
        const bool ok = run_until([&] { return done; });
        pa_operation_unref(op);
        return ok && done;
    }

    // Turns the main loop by hand until done() holds, the deadline passes or the loop fails. The
    // time left is worked out anew each round, so a stream of unrelated events cannot extend the
    // wait. It is in microseconds, at most 4,000,000, which fits the int that prepare takes.
    template <class Done>
    bool run_until(Done done) {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(4);
        while (!done()) {
            const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return false;
            if (pa_mainloop_prepare(loop_, static_cast<int>(left)) < 0) return false;
            if (pa_mainloop_poll(loop_) < 0) return false;
            if (pa_mainloop_dispatch(loop_) < 0) return false;
        }
        return true;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Owns the connection. Only the reader thread reads from it and calls the callbacks, so both must
// be fit to run there.
class PulseInputStream final : public InputStream {
  public:
    PulseInputStream(pa_simple* conn, size_t chunk_floats, InputDataCallback data,
                     InputErrorCallback error)
        : conn_(conn),
          chunk_floats_(chunk_floats),
          data_(std::move(data)),
          error_(std::move(error)) {}

    ~PulseInputStream() override {
        // The order matters: set the flag, join the reader, then free the connection the reader
        // was using.
        stop_ = true;
        // A read returns within one fragment while the server delivers, or fails once the
        // connection is gone.
        if (reader_.joinable()) reader_.join();
        pa_simple_free(conn_);
    }

    // The connection is already open; this starts the thread that reads it. Call it once per
    // stream: assigning over a running jthread first joins the old thread, which ends only on
    // stop_ or a read error.
    Status play() override {
        try {
            reader_ = named_jthread("tavro-pa-read", [this] { read_loop(); });
        } catch (const std::system_error& e) {
            return fail(e.code().message());
        }
        return {};
    }

  private:
    // pa_simple_read blocks until the whole chunk is filled, so each delivery has the same size.
    // The buffer is reused, so the callback must copy what it wants to keep. std::get relies on
    // build_input_stream having checked the callback's type.
    void read_loop() {
        std::vector<float> chunk(chunk_floats_);
        auto& deliver = std::get<std::function<void(std::span<const float>)>>(data_);
        while (!stop_) {
            int err = 0;
            if (pa_simple_read(conn_, chunk.data(), chunk.size() * sizeof(float), &err) < 0) {
                // The connection is broken for good: report once, deliver nothing more.
                if (error_) error_(pa_strerror(err));
                return;
            }
            deliver(std::span<const float>(chunk));
        }
    }

    pa_simple* conn_;
    // Counts single samples over all channels, not frames or bytes.
    size_t chunk_floats_;
    InputDataCallback data_;
    InputErrorCallback error_;
    std::atomic<bool> stop_{false};
    std::jthread reader_;
};

class PulseInputDevice final : public InputDevice {
  public:
    explicit PulseInputDevice(SourceInfo source) : source_(std::move(source)) {}

    // Answers from what the query found when the device was made; the server is not asked again.
    Result<InputConfig> default_input_config() override {
        return InputConfig{source_.rate, source_.channels, SampleFormat::F32};
    }

    Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                            InputDataCallback data,
                                                            InputErrorCallback error) override {
        if (config.format != SampleFormat::F32 ||
            !std::holds_alternative<std::function<void(std::span<const float>)>>(data))
            return fail("sample format not supported by the sound server");
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = config.sample_rate;
        spec.channels = static_cast<uint8_t>(config.channels);
        if (!pa_sample_spec_valid(&spec)) return fail(pa_strerror(PA_ERR_INVALID));
        // Fragments of about 20 ms: the last words are read before a stop, not left behind in
        // a server-sized buffer.
        const size_t frames = std::max<uint32_t>(config.sample_rate / 50, 1);
        const size_t chunk_floats = frames * config.channels;
        pa_buffer_attr attr;
        // The value -1 leaves a field to the server; only fragsize matters for the delay of a
        // recording.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(chunk_floats * sizeof(float));
        int err = 0;
        pa_simple* conn =
            pa_simple_new(nullptr, kClientName, PA_STREAM_RECORD, source_.name.c_str(), "Dictation",
                          &spec, nullptr, &attr, &err);
        if (!conn) return fail(pa_strerror(err));
        return std::unique_ptr<InputStream>(std::make_unique<PulseInputStream>(
            conn, chunk_floats, std::move(data), std::move(error)));
    }

  private:
    SourceInfo source_;
};

class PulseHost final : public AudioHost {
  public:
    std::unique_ptr<InputDevice> default_input_device() override {
        // The temporary query closes its connection at the end of this statement. Each call asks
        // afresh and so sees a changed default source.
        auto source = ServerQuery().default_source();
        if (!source) return nullptr;
        return std::make_unique<PulseInputDevice>(std::move(*source));
    }
};

}  // namespace

std::shared_ptr<AudioHost> default_audio_host() {
    return std::make_shared<PulseHost>();
}

}  // namespace tavro::platform
