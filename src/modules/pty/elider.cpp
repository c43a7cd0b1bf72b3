/*
 * Follows queued terminal output byte by byte so that old lines of a long plain run can be cut
 * from the queue. appended passes bytes to step, whose parse state survives between calls, so a
 * sequence split over two reads is still recognised. Within a run the offsets of line starts
 * gather in starts_; other input goes through end_run and start_run, and compact does the cutting.
 * Those offsets index the caller's string, so bytes removed from its front must be reported
 * through taken before the next scan. Scanning goes on while the scrollback is unknown, but
 * nothing is cut until it is set.
 */
#include "modules/pty/elider.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <string_view>

namespace tavro::pty {

namespace {

constexpr unsigned char kEscByte = 0x1b;
constexpr unsigned char kCanByte = 0x18;
constexpr unsigned char kSubByte = 0x1a;
constexpr unsigned char kBelByte = 0x07;
// Longest control sequence whose parameters are read; a longer one counts as unknown.
constexpr size_t kMaxCsi = 64;

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The numbers of a parameter string ("1;24" → 1, 24; empty ones are 0); false when it holds
// sub-parameters or anything but digits and ';'.
bool read_params(std::string_view p, uint32_t* out, size_t max, size_t& count) {
    count = 0;
    uint32_t value = 0;
    // Going one past the end closes the last number, so an empty string gives a single 0. count is
    // the total found and may exceed max, so callers must bound their reads.
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == ';') {
            if (count < max) out[count] = value;
            ++count;
            value = 0;
            continue;
        }
        if (!is_digit(static_cast<unsigned char>(p[i]))) return false;
        // The cap at 1048576 keeps value * 10 + 9 inside 32 bits, so a long row of digits cannot
        // wrap round to a small number.
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(p[i] - '0'), 1u << 20);
    }
    return true;
}

// An SGR parameter string whose first parameter is 0: it starts with a full reset.
bool sgr_resets(std::string_view p) {
    size_t i = 0;
    while (i < p.size() && p[i] == '0') ++i;
    // Empty, "00", ";31" and "0;31" pass; "01" stops at the 1 and "31" at the 3, so they do not.
    // "31;0" is not recognised either, which only makes the carried text longer.
    return i == p.size() || p[i] == ';' || p[i] == ':';
}

// Final bytes of control sequences that change one row only and no state beyond it: colours
// (m), erases and character edits in the row (K X P @), sideways moves (G ` C D a).
bool row_local_final(unsigned char f) {
    switch (f) {
        case 'm':
        case 'K':
        case 'X':
        case 'P':
        case '@':
        case 'G':
        case '`':
        case 'C':
        case 'D':
        case 'a':
            return true;
        default:
            return false;
    }
}

}  // namespace

void OutputElider::set_scrollback(uint32_t lines) {
    scrollback_known_ = true;
    scrollback_ = lines;
}

void OutputElider::set_rows(uint16_t rows) {
    // A zero size leaves the last real row count in place. max_rows_ does not shrink with the
    // terminal, so a smaller window never lowers the number of lines kept.
    if (rows == 0) return;
    rows_ = rows;
    max_rows_ = std::max<uint32_t>(max_rows_, rows);
}

size_t OutputElider::lines_kept() const {
    // With 1000 lines of scrollback and 50 rows, the rows are raised to 200: 1000 + 2 * 200 + 64 =
    // 1464.
    return static_cast<size_t>(scrollback_) + 2u * std::max(max_rows_, kElideMinRows) +
           kElideSpareLines;
}

uint64_t OutputElider::appended(std::string& pending, size_t from, size_t soft_limit) {
    const uint64_t before = elided_;
    for (size_t i = from; i < pending.size(); ++i) {
        const auto c = static_cast<unsigned char>(pending[i]);
        if (state_ == State::Ground && c >= 0x20 && c < 0x7f) {
            col0_ = false;
            continue;
        }
        // A cut inside step moves the current byte back by the returned amount; without the
        // subtraction the loop would skip that many unread bytes.
        i -= step(pending, i, c);
    }
    if (enabled() && in_run_) {
        const size_t keep = lines_kept() + 1;
        // Waiting for twice the count spreads the cost: with keep at 1465 the cut comes at 2931
        // starts and leaves 1466, so about as many new lines must arrive before the next one.
        if (starts_.size() > 2 * keep || (pending.size() >= soft_limit && starts_.size() > keep)) {
            compact(pending, keep);
        }
    }
    return elided_ - before;
}

uint64_t OutputElider::trim(std::string& pending) {
    const uint64_t before = elided_;
    // Right after a cut there are keep + 1 starts, so compact is entered again here, but it finds
    // only the carried colours and removes nothing.
    if (enabled() && in_run_ && starts_.size() > lines_kept() + 1)
        compact(pending, lines_kept() + 1);
    return elided_ - before;
}

void OutputElider::taken(size_t n) {
    while (!starts_.empty() && starts_.front() < n) starts_.pop_front();
    // After taken(100), the starts 80, 100 and 150 become 0 and 50.
    for (auto& s : starts_) s -= n;
}

void OutputElider::start_run() {
    // Within scroll margins a line feed may scroll only part of the screen, so no run begins while
    // they are set. The column is unknown here, so a line start counts only after a CR.
    in_run_ = !margins();
    col0_ = false;
    starts_.clear();
}

size_t OutputElider::end_run(std::string& pending) {
    size_t shift = 0;
    const size_t keep = lines_kept() + 1;
    // The lines before the interrupting byte still form a complete run, so their surplus is cut
    // now; once starts_ is cleared they can no longer be left out.
    if (in_run_ && enabled() && starts_.size() > keep) shift = compact(pending, keep);
    starts_.clear();
    in_run_ = false;
    return shift;
}

size_t OutputElider::step(std::string& pending, size_t at, unsigned char c) {
    switch (state_) {
        case State::Ground:
            if (c == '\n') {
                // The cut text and the kept text must both begin in the first column, or the kept
                // text would land elsewhere. LF leaves col0_ set, so "a\r\n\n" at offset 0 gives
                // starts 3 and 4.
                if (in_run_ && col0_) starts_.push_back(at + 1);
                return 0;
            }
            if (c == '\r') {
                col0_ = true;
                return 0;
            }
            if (c == '\t') {
                col0_ = false;
                return 0;
            }
            if (c == kEscByte) {
                state_ = State::Esc;
                return 0;
            }
            if (c >= 0x80) {
                utf8_lead_ = c;
                const auto lead = text::utf8_lead(c);
                utf8_need_ = lead.need;
                // These bounds hold for the next byte only; the ones after it get the full
                // continuation range 0x80 to 0xbf.
                utf8_lo_ = lead.lo;
                utf8_hi_ = lead.hi;
                if (utf8_need_ == 0) {
                    // Not UTF-8: the emulator drops it; the run starts again after it.
                    const size_t shift = end_run(pending);
                    start_run();
                    return shift;
                }
                state_ = State::Utf8;
                return 0;
            }
            {
                // Any other control.
                const size_t shift = end_run(pending);
                // Backspace, BEL, form feed and DEL come here; counting begins anew with the next
                // byte.
                start_run();
                return shift;
            }

        case State::Utf8:
            if (c >= utf8_lo_ && c <= utf8_hi_) {
                utf8_lo_ = 0x80;
                utf8_hi_ = 0xbf;
                if (--utf8_need_ > 0) return 0;
                state_ = State::Ground;
                // U+0080 to U+009F arrive as 0xc2 and a byte below 0xa0, so 0xc2 0x9b opens a
                // control sequence just as ESC [ does.
                if (utf8_lead_ == 0xc2 && c < 0xa0) return c1(pending, c);
                col0_ = false;
                return 0;
            } else {
                // A broken character: the emulator drops it and reads this byte afresh.
                state_ = State::Ground;
                size_t shift = end_run(pending);
                start_run();
                // A cut in end_run has moved this byte, so it is read at its new place and both
                // shifts add up for the caller. The state is already Ground, so this recurses once
                // at most.
                shift += step(pending, at - shift, c);
                return shift;
            }

        case State::Esc:
            if (c == '[') {
                // The run is not ended yet: only the final byte tells whether the sequence stays
                // in its row, so csi_done decides.
                state_ = State::Csi;
                csi_.clear();
                csi_ctl_ = false;
                csi_long_ = false;
                return 0;
            }
            if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                const size_t shift = end_run(pending);
                state_ = State::Str;
                str_osc_ = c == ']';
                str_prev_ = 0;
                return shift;
            }
            if (c >= 0x20 && c <= 0x2f) {
                const size_t shift = end_run(pending);
                state_ = State::EscInter;
                return shift;
            }
            if (c >= 0x30 && c <= 0x7e) {
                const size_t shift = end_run(pending);
                if (c == 'c') {
                    // A full reset.
                    alt_ = false;
                    margins_normal_ = margins_alt_ = false;
                }
                state_ = State::Ground;
                start_run();
                return shift;
            }
            if (c == kEscByte || c == 0x7f) return 0;
            if (c == kCanByte || c == kSubByte) {
                const size_t shift = end_run(pending);
                state_ = State::Ground;
                start_run();
                return shift;
            }
            if (c >= 0x80) {
                const size_t shift = end_run(pending);
                state_ = State::Lost;
                return shift;
            }
            // A control inside the escape: the emulator carries it out.
            return end_run(pending);

        case State::EscInter:
            // The run ended on the way into this state, so nothing can be cut here and the shift
            // is 0 on each path.
            if (c >= 0x20 && c <= 0x2f) return 0;
            if (c >= 0x30 && c <= 0x7e) {
                state_ = State::Ground;
                start_run();
                return 0;
            }
            if (c == kEscByte) {
                state_ = State::Esc;
            } else if (c == kCanByte || c == kSubByte) {
                state_ = State::Ground;
                start_run();
            } else if (c >= 0x80) {
                state_ = State::Lost;
            }
            return 0;

        case State::Csi:
            if (c >= 0x20 && c <= 0x3f) {
                if (csi_.size() < kMaxCsi) {
                    csi_.push_back(static_cast<char>(c));
                } else {
                    // The bytes gathered are now incomplete, so csi_done must not read numbers
                    // from them.
                    csi_long_ = true;
                }
                return 0;
            }
            if (c >= 0x40 && c <= 0x7e) return csi_done(pending, c);
            if (c == kEscByte) {
                const size_t shift = end_run(pending);
                state_ = State::Esc;
                return shift;
            }
            if (c == kCanByte || c == kSubByte) {
                const size_t shift = end_run(pending);
                state_ = State::Ground;
                start_run();
                return shift;
            }
            if (c == 0x7f) return 0;
            if (c >= 0x80) {
                const size_t shift = end_run(pending);
                state_ = State::Lost;
                return shift;
            }
            // A control inside the sequence: carried out, and the sequence still applies.
            csi_ctl_ = true;
            return 0;

        case State::Str:
            if (c == kEscByte) {
                state_ = State::Esc;
            } else if (c == kCanByte || c == kSubByte || (str_osc_ && c == kBelByte)) {
                // BEL closes an OSC only; in the other strings it is content and the state stays.
                state_ = State::Ground;
                start_run();
            } else if (str_prev_ == 0xc2 && c >= 0x80 && c <= 0x9f) {
                // An 8-bit control ends the string in the emulator; wait until both agree.
                state_ = State::Lost;
            }
            str_prev_ = c;
            return 0;

        case State::Lost:
            if (c == kEscByte) {
                state_ = State::Esc;
            } else if (c == kCanByte || c == kSubByte) {
                state_ = State::Ground;
                start_run();
            }
            return 0;
    }
    return 0;
}

size_t OutputElider::c1(std::string& pending, unsigned char code) {
    const size_t shift = end_run(pending);
    switch (code) {
        case 0x9b:
            state_ = State::Csi;
            csi_.clear();
            csi_ctl_ = false;
            csi_long_ = false;
            return shift;
        case 0x9d:
        case 0x90:
        case 0x98:
        case 0x9e:
        case 0x9f:
            state_ = State::Str;
            str_osc_ = code == 0x9d;
            str_prev_ = 0;
            return shift;
        default:
            state_ = State::Ground;
            start_run();
            return shift;
    }
}

size_t OutputElider::csi_done(std::string& pending, unsigned char final_byte) {
    state_ = State::Ground;
    const std::string_view seq(csi_);
    // Splits the bytes into prefix, numbers and intermediates: "?1049" gives a prefix and "1049",
    // while "!" gives no numbers and the intermediate "!".
    const bool prefixed = !seq.empty() && seq[0] >= 0x3c && seq[0] <= 0x3f;
    std::string_view params = prefixed ? seq.substr(1) : seq;
    size_t p = 0;
    while (p < params.size() && (is_digit(static_cast<unsigned char>(params[p])) ||
                                 params[p] == ';' || params[p] == ':')) {
        ++p;
    }
    const std::string_view inter = params.substr(p);
    params = params.substr(0, p);
    const bool clean = !csi_long_ && std::all_of(inter.begin(), inter.end(),
                                                 [](char ch) { return ch >= 0x20 && ch <= 0x2f; });

    if (clean && !csi_ctl_ && !prefixed && inter.empty() && row_local_final(final_byte)) {
        if (final_byte != 'm' && final_byte != 'K' && final_byte != 'X' && final_byte != 'P' &&
            final_byte != '@') {
            // Even a G back to column 1 counts as leaving the first column, so later LFs add no
            // start until another CR. The finals excluded above do not move the cursor.
            col0_ = false;
        }
        // Outside a run, for instance after an interrupted string, control goes on to start_run
        // below so that counting can resume.
        if (in_run_) return 0;
    }

    const size_t shift = end_run(pending);
    uint32_t values[2] = {0, 0};
    size_t count = 0;
    if (!clean) {
        // Parameters not read: the scroll margins may be anything from here.
        if (final_byte == 'r') margins_normal_ = margins_alt_ = true;
    } else if (final_byte == 'r' && !prefixed && inter.empty()) {
        bool full = false;
        if (read_params(params, values, 2, count)) {
            const uint32_t top = values[0] == 0 ? 1 : values[0];
            // With 24 rows, "1;24", "1" and an empty string cover the whole screen and clear the
            // flag, while "2;24" sets it. While rows_ is 0 the size is unknown, so margins are
            // assumed.
            const bool bottom_full = count < 2 || values[1] == 0 || values[1] >= rows_;
            full = top <= 1 && bottom_full && rows_ != 0;
        }
        (alt_ ? margins_alt_ : margins_normal_) = !full;
    } else if (final_byte == 'p' && !prefixed && inter == "!") {
        // A soft reset clears the margins of the screen in use.
        (alt_ ? margins_alt_ : margins_normal_) = false;
    } else if ((final_byte == 'h' || final_byte == 'l') && prefixed && seq[0] == '?') {
        uint32_t modes[16];
        size_t n = 0;
        if (read_params(params, modes, 16, n)) {
            // Several modes may share one sequence: "?25;1049h" still switches to the alternate
            // screen. n may exceed the array, hence the bound.
            for (size_t i = 0; i < std::min<size_t>(n, 16); ++i) {
                if (modes[i] == 47 || modes[i] == 1047 || modes[i] == 1049) {
                    const bool to_alt = final_byte == 'h';
                    // The alternate screen starts afresh each time, its margins with it.
                    if (alt_ && !to_alt) margins_alt_ = false;
                    alt_ = to_alt;
                }
            }
        } else {
            // A screen switch may hide in numbers that could not be read, so both screens count as
            // having margins and no run starts until a full-screen r or a reset clears the flag.
            margins_normal_ = margins_alt_ = true;
        }
    }
    // Comes last because it reads the screen and margin flags set above.
    start_run();
    return shift;
}

size_t OutputElider::compact(std::string& pending, size_t keep) {
    const size_t n = starts_.size();
    if (n <= keep) return 0;
    const size_t a = starts_[0];
    // With starts 10, 20, 30, 40 and keep 2, a is 10 and b is 30, so two lines go.
    const size_t b = starts_[n - keep];
    // The colour changes among the lines left out, from the last full reset on.
    std::string& carry = carry_;
    carry.clear();
    const std::string_view region(pending.data() + a, b - a);
    for (size_t i = region.find(static_cast<char>(kEscByte)); i != std::string_view::npos;
         i = region.find(static_cast<char>(kEscByte), i + 1)) {
        // Inside a run every escape is a row-local control sequence (ESC '[' ... final).
        size_t j = i + 2;
        while (j < region.size() && !(region[j] >= 0x40 && region[j] <= 0x7e)) ++j;
        if (j >= region.size()) break;
        if (region[j] != 'm') continue;
        const std::string_view seq = region.substr(i, j + 1 - i);
        if (sgr_resets(seq.substr(2, seq.size() - 3))) {
            carry.assign(seq);
        } else if (!std::string_view(carry).ends_with(seq)) {
            // An immediate repeat is skipped, so the same colour set on a thousand lines is
            // carried once; alternating colours without a reset keep adding up.
            carry.append(seq);
            if (carry.size() > kElideMaxCarry) {
                // Too much to carry: these lines stay, later ones may go.
                starts_.erase(starts_.begin(), starts_.begin() + static_cast<long>(n - keep));
                return 0;
            }
        }
    }
    const size_t removed = b - a;
    // Without a gain the text stays as it is; this also keeps the unsigned shift below from
    // wrapping.
    if (removed <= carry.size()) return 0;
    pending.replace(a, removed, carry);
    const size_t shift = removed - carry.size();
    elided_ += shift;
    std::deque<size_t> kept;
    // a stays a start of its own, ahead of the carried colours, so the next cut reads them again
    // and folds them into its carry. In the example above, a carry of 5 bytes makes shift 15 and
    // the starts 10, 15 and 25.
    kept.push_back(a);
    for (size_t k = n - keep; k < n; ++k) kept.push_back(starts_[k] - shift);
    starts_.swap(kept);
    return shift;
}

}  // namespace tavro::pty
