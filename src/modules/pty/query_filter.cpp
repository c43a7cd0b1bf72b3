#include "modules/pty/query_filter.hpp"

#include <cstring>

#include "modules/pty/pty_internal.hpp"

namespace tavro::pty {

namespace {
using internal::kEsc;

bool is_final_byte(unsigned char c) {
    return c >= 0x40 && c <= 0x7e;
}
}  // namespace

void QueryFilter::filter(std::string_view block, std::string& out, std::string& answers) {
    const size_t start = out.size();
    // Most output holds no escape at all: pass it on whole.
    if (state_ == State::Normal && std::memchr(block.data(), kEsc, block.size()) == nullptr) {
        out.append(block);
        if (!block.empty()) output_seen_ = true;
        return;
    }
    for (size_t i = 0; i < block.size(); ++i) {
        const char ch = block[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (state_) {
            case State::Normal: {
                // Text runs between escapes (coloured output) go on whole.
                const void* esc = std::memchr(block.data() + i, kEsc, block.size() - i);
                const size_t end =
                    esc ? static_cast<size_t>(static_cast<const char*>(esc) - block.data())
                        : block.size();
                out.append(block.data() + i, end - i);
                i = end;
                if (esc) {
                    seq_.assign(1, kEsc);
                    state_ = State::Escape;
                }
                break;
            }
            case State::Escape:
                if (ch == kEsc) {
                    out.push_back(kEsc);  // a lone ESC, and a new sequence starts
                } else if (ch == '[') {
                    seq_.push_back(ch);
                    state_ = State::Csi;
                } else {
                    out.append(seq_);
                    out.push_back(ch);
                    seq_.clear();
                    state_ = State::Normal;
                }
                break;
            case State::Csi:
                seq_.push_back(ch);
                if (!is_final_byte(c)) {
                    // An endless sequence must not hold back the output.
                    if (seq_.size() >= kMaxHeldSequence) {
                        out.append(seq_);
                        seq_.clear();
                        state_ = State::Normal;
                    }
                    break;
                }
                finish_csi(out, answers, start);
                seq_.clear();
                state_ = State::Normal;
                break;
        }
    }
    if (out.size() > start) output_seen_ = true;
}

void QueryFilter::finish_csi(std::string& out, std::string& answers, size_t block_out_start) {
    const char final_byte = seq_.back();
    // The bytes between '[' and the final byte.
    const std::string_view params(seq_.data() + 2, seq_.size() - 3);

    if (final_byte == 'c') {
        if (params.empty()) {
            answers.append(kPrimaryDeviceAttributes);
            return;
        }
        // '?' or ';' make it a report (an answer passing by), not a query.
        if (params.find_first_of("?;") != std::string_view::npos) {
            out.append(seq_);
            return;
        }
        const char first = params.front();
        if ((first >= '0' && first <= '9') || first == '\0') {
            answers.append(kPrimaryDeviceAttributes);
        } else if (first == '>') {
            answers.append(kSecondaryDeviceAttributes);
        } else if (first == '=') {
            // Tertiary attributes: removed, not answered.
        } else {
            out.append(seq_);
        }
        return;
    }
    // Only a cursor-position request before any output is ours to answer; later ones are
    // the view's.
    if (final_byte == 'n' && seq_ == "\x1b[6n" && !answered_cpr_ && !output_seen_ &&
        out.size() == block_out_start) {
        answers.append(kCursorPositionReport);
        answered_cpr_ = true;
        return;
    }
    out.append(seq_);
}

}  // namespace tavro::pty
