#pragma once
// A whisper.cpp model file small enough to write in a test: it loads, runs the whole
// recognition path in a fraction of a second and answers a known text.
//
// Its decoder is a lookup of the position and the token embeddings (every layer's weights are
// zero, so each block passes its input through); its encoder keeps one feature, whether the
// log-mel frame rises above the floor of digital silence, and the cross-attention averages it.
// Greedy decoding then emits " hello" and end-of-text for any audible input, and a bare
// timestamp and end-of-text (no segment) for silence.
#include <filesystem>
#include <string>

namespace tavro::test {

inline constexpr const char* kTinyModelText = "hello";

// False (with `error` set) when the file cannot be written.
bool write_tiny_whisper_model(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace tavro::test
