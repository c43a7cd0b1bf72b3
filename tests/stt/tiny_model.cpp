#include "stt/tiny_model.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tavro::test {

namespace {

constexpr int32_t kVocab = 51865;  // the multilingual vocabulary
constexpr int32_t kAudioCtx = 1500;
constexpr int32_t kState = 16;
constexpr int32_t kHeads = 2;
constexpr int32_t kTextCtx = 64;
constexpr int32_t kMels = 80;
constexpr int32_t kFft = 201;
// Text tokens written to the file; the library names the special ones after them.
constexpr int32_t kTextTokens = 50257;
constexpr int32_t kSpace = 220;
constexpr int32_t kHello = 23748;
constexpr int32_t kEot = 50257;
constexpr int32_t kBeg = 50364;  // the first timestamp, "0.00"

// Directions of the decoder's residual stream; each sums to zero so layer norm keeps it.
enum Axis { kHelloAxis = 0, kEotAxis = 2, kSilenceAxis = 4 };

// IEEE half precision, truncated; the weights here are small sums of powers of two, and exact.
uint16_t to_half(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127 + 15;
    if (exponent <= 0) return sign;
    if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7c00u);
    return static_cast<uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3ffu));
}

class Writer {
  public:
    explicit Writer(const std::filesystem::path& path)
        : out_(path, std::ios::binary | std::ios::trunc) {}
    bool ok() const { return static_cast<bool>(out_); }
    bool close() {
        out_.close();
        return ok();
    }

    void i32(int32_t v) { raw(&v, sizeof v); }
    void f32s(const std::vector<float>& v) { raw(v.data(), v.size() * sizeof(float)); }
    void raw(const void* p, size_t n) {
        out_.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
    }

    // ne is in the library's order: the fastest-moving dimension first. Weight matrices and
    // convolutions are half precision (the file's type says so), the rest single.
    void tensor(const std::string& name, std::vector<int32_t> ne, const std::vector<float>& data,
                bool half = false) {
        i32(static_cast<int32_t>(ne.size()));
        i32(static_cast<int32_t>(name.size()));
        i32(half ? 1 : 0);
        for (auto n : ne) i32(n);
        raw(name.data(), name.size());
        if (!half) {
            f32s(data);
            return;
        }
        std::vector<uint16_t> h(data.size());
        for (size_t i = 0; i < data.size(); ++i) h[i] = to_half(data[i]);
        raw(h.data(), h.size() * sizeof(uint16_t));
    }
    void zeros(const std::string& name, std::vector<int32_t> ne, bool half = false) {
        size_t n = 1;
        for (auto d : ne) n *= static_cast<size_t>(d);
        tensor(name, std::move(ne), std::vector<float>(n, 0.0f), half);
    }
    void filled(const std::string& name, int32_t n, float value) {
        tensor(name, {n}, std::vector<float>(static_cast<size_t>(n), value));
    }

  private:
    std::ofstream out_;
};

void along(std::vector<float>& v, size_t offset, int axis, float amount) {
    v[offset + static_cast<size_t>(axis)] = amount;
    v[offset + static_cast<size_t>(axis) + 1] = -amount;
}

// A block whose attention and MLP add nothing: zero projections and biases.
void pass_through_block(Writer& w, const std::string& prefix, bool cross) {
    const int32_t d = kState;
    w.filled(prefix + "mlp_ln.weight", d, 1.0f);
    w.zeros(prefix + "mlp_ln.bias", {d});
    w.zeros(prefix + "mlp.0.weight", {d, 4 * d}, true);
    w.zeros(prefix + "mlp.0.bias", {4 * d});
    w.zeros(prefix + "mlp.2.weight", {4 * d, d}, true);
    w.zeros(prefix + "mlp.2.bias", {d});
    w.filled(prefix + "attn_ln.weight", d, 1.0f);
    w.zeros(prefix + "attn_ln.bias", {d});
    w.zeros(prefix + "attn.query.weight", {d, d}, true);
    w.zeros(prefix + "attn.query.bias", {d});
    w.zeros(prefix + "attn.key.weight", {d, d}, true);
    w.zeros(prefix + "attn.value.weight", {d, d}, true);
    w.zeros(prefix + "attn.value.bias", {d});
    w.zeros(prefix + "attn.out.weight", {d, d}, true);
    w.zeros(prefix + "attn.out.bias", {d});
    if (!cross) return;
    // Cross-attention with zero queries and keys weighs every audio frame alike: the value
    // carries the encoder's sound feature (its channel 0) and the output turns a low average
    // into a push along the silence axis.
    constexpr float kThreshold = 1.0f;  // silence averages about -0.27, sound about 3.8
    constexpr float kPosition = 1.0f;   // the hello push at the first free position
    w.filled(prefix + "cross_attn_ln.weight", d, 1.0f);
    w.zeros(prefix + "cross_attn_ln.bias", {d});
    w.zeros(prefix + "cross_attn.query.weight", {d, d}, true);
    w.zeros(prefix + "cross_attn.query.bias", {d});
    w.zeros(prefix + "cross_attn.key.weight", {d, d}, true);
    std::vector<float> value(static_cast<size_t>(d * d), 0.0f);
    value[static_cast<size_t>(kSilenceAxis * d + 0)] = 1.0f;  // row: output channel, column: input
    w.tensor(prefix + "cross_attn.value.weight", {d, d}, value, true);
    w.zeros(prefix + "cross_attn.value.bias", {d});
    std::vector<float> out(static_cast<size_t>(d * d), 0.0f);
    out[static_cast<size_t>(kSilenceAxis * d + kSilenceAxis)] = -1.0f;
    out[static_cast<size_t>((kSilenceAxis + 1) * d + kSilenceAxis)] = 1.0f;
    w.tensor(prefix + "cross_attn.out.weight", {d, d}, out, true);
    std::vector<float> out_bias(static_cast<size_t>(d), 0.0f);
    along(out_bias, 0, kSilenceAxis, kPosition + kThreshold);
    w.tensor(prefix + "cross_attn.out.bias", {d}, out_bias);
}

}  // namespace

bool write_tiny_whisper_model(const std::filesystem::path& path, std::string* error) {
    Writer w(path);
    if (!w.ok()) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    const int32_t d = kState;

    w.i32(0x67676d6c);  // "ggml"
    // ftype 1: mostly half precision
    for (int32_t v : {kVocab, kAudioCtx, d, kHeads, 1, kTextCtx, d, kHeads, 1, kMels, 1}) w.i32(v);

    // Mel filters: band m sums FFT bins 2m+1 and 2m+2.
    w.i32(kMels);
    w.i32(kFft);
    std::vector<float> filters(static_cast<size_t>(kMels * kFft), 0.0f);
    for (int m = 0; m < kMels; ++m) {
        filters[static_cast<size_t>(m * kFft + 2 * m + 1)] = 0.5f;
        filters[static_cast<size_t>(m * kFft + 2 * m + 2)] = 0.5f;
    }
    w.f32s(filters);

    w.i32(kTextTokens);
    for (int32_t i = 0; i < kTextTokens; ++i) {
        const std::string word = i == kSpace   ? " "
                                 : i == kHello ? " hello"
                                               : "<" + std::to_string(i) + ">";
        w.i32(static_cast<int32_t>(word.size()));
        w.raw(word.data(), word.size());
    }

    // Encoder. conv1 channel 0: 10 x (mean log-mel + 1.2), above zero once the frame is louder
    // than digital silence (whose log-mel is -1.5 throughout); channel 1: a constant, so that
    // the final layer norm has something to weigh channel 0 against.
    w.zeros("encoder.positional_embedding", {d, kAudioCtx});
    std::vector<float> conv1(static_cast<size_t>(3 * kMels * d), 0.0f);
    for (int m = 0; m < kMels; ++m)
        conv1[static_cast<size_t>((0 * kMels + m) * 3 + 1)] = 10.0f / kMels;
    w.tensor("encoder.conv1.weight", {3, kMels, d}, conv1, true);
    std::vector<float> conv1_bias(static_cast<size_t>(d), 0.0f);
    conv1_bias[0] = 12.0f;
    conv1_bias[1] = 1.0f;
    w.tensor("encoder.conv1.bias", {1, d}, conv1_bias);
    std::vector<float> conv2(static_cast<size_t>(3 * d * d), 0.0f);
    conv2[static_cast<size_t>((0 * d + 0) * 3 + 1)] = 1.0f;
    w.tensor("encoder.conv2.weight", {3, d, d}, conv2, true);
    std::vector<float> conv2_bias(static_cast<size_t>(d), 0.0f);
    conv2_bias[1] = 1.0f;
    w.tensor("encoder.conv2.bias", {1, d}, conv2_bias);
    w.filled("encoder.ln_post.weight", d, 1.0f);
    w.zeros("encoder.ln_post.bias", {d});
    pass_through_block(w, "encoder.blocks.0.", false);

    // Decoder. The prompt is sot, language, transcribe (positions 0 to 2): position 2 points
    // at " hello" unless the silence push is stronger, position 3 at end-of-text.
    std::vector<float> position(static_cast<size_t>(d * kTextCtx), 0.0f);
    along(position, static_cast<size_t>(2 * d), kHelloAxis, 1.0f);
    along(position, static_cast<size_t>(3 * d), kEotAxis, 20.0f);
    w.tensor("decoder.positional_embedding", {d, kTextCtx}, position);
    std::vector<float> tokens(static_cast<size_t>(d) * kVocab, 0.0f);
    along(tokens, static_cast<size_t>(kHello) * d, kHelloAxis, 1.0f);
    along(tokens, static_cast<size_t>(kEot) * d, kEotAxis, 1.0f);
    along(tokens, static_cast<size_t>(kBeg) * d, kSilenceAxis, 1.0f);
    w.tensor("decoder.token_embedding.weight", {d, kVocab}, tokens, true);
    // The gain sets how sure the model is: the winner's logit stands about 20 above the rest.
    w.filled("decoder.ln.weight", d, 8.0f);
    w.zeros("decoder.ln.bias", {d});
    pass_through_block(w, "decoder.blocks.0.", true);

    if (!w.close()) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace tavro::test
