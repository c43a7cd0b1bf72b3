#pragma once
// Output the page could never show is left out before it is sent. A flood of plain text (text,
// colours, CR, LF, TAB and the erases and sideways moves of one row) pushes everything older out
// of the page's scrollback: once a run of it holds more lines than the page's emulator keeps
// (its scrollback and its screen), the run's older lines change nothing the page will ever
// show, except the colours they set. Those lines are replaced by a carriage return and the
// colour changes they held, so the emulator ends with the same screen and scrollback as after
// the whole text. Everything else (cursor moves across rows, modes, scroll margins, OSC marks,
// the alternate screen) passes through and ends the run.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tavro::pty {

// Rows the page's emulator is assumed to have at least: its fit runs ahead of the terminal's
// resize, so it may show more rows than the native side was told.
inline constexpr uint32_t kElideMinRows = 200;
// Lines kept beyond those the page needs, for a resize that lands among the kept lines.
inline constexpr uint32_t kElideSpareLines = 64;
// The colour changes carried over left-out lines are kept as they came, from the last full
// reset on; a program that never resets them carries more, and past this many bytes nothing
// is left out until it does.
inline constexpr size_t kElideMaxCarry = 4096;

class OutputElider {
  public:
    // The page's emulator keeps this many lines of scrollback. Until it is known nothing is left
    // out.
    void set_scrollback(uint32_t lines);
    // The terminal's rows (scroll margins that reach the last row are no margins).
    void set_rows(uint16_t rows);
    bool enabled() const { return scrollback_known_; }
    // Lines a run keeps: those the page's scrollback and screen hold, with room for its cursor
    // to reach the bottom first.
    size_t lines_kept() const;

    // `pending` grew by the bytes from `from` on: scans them and, when the run of plain text at
    // its end holds more than twice the lines kept (or pending reaches `soft_limit` bytes), leaves
    // out the run's older lines. Returns the bytes left out.
    uint64_t appended(std::string& pending, size_t from, size_t soft_limit);
    // The first `n` bytes of pending left it (sent, or dropped).
    void taken(size_t n);
    // Leaves out what the run at the end of pending holds beyond the lines kept; bytes left out.
    uint64_t trim(std::string& pending);

  private:
    enum class State : uint8_t {
        Ground,
        Utf8,      // inside a multibyte character
        Esc,       // after ESC
        EscInter,  // ESC and intermediate bytes
        Csi,       // a control sequence
        Str,       // OSC, DCS, SOS, PM or APC until its end
        Lost,      // not sure what the emulator parses: wait for ESC, CAN or SUB
    };

    // Each step answers how far a compaction moved the byte at `at` (and all after it) back.
    size_t step(std::string& pending, size_t at, unsigned char c);
    size_t csi_done(std::string& pending, unsigned char final_byte);
    // An 8-bit control (U+0080..U+009F), which the emulator obeys as such.
    size_t c1(std::string& pending, unsigned char code);
    // The run ends before the current byte (its old lines may be left out first).
    size_t end_run(std::string& pending);
    void start_run();
    bool margins() const { return alt_ ? margins_alt_ : margins_normal_; }
    // Leaves out the run's lines before the last `keep` line starts.
    size_t compact(std::string& pending, size_t keep);

    bool scrollback_known_ = false;
    uint32_t scrollback_ = 0;
    uint32_t rows_ = 0;
    uint32_t max_rows_ = 0;

    State state_ = State::Ground;
    unsigned char utf8_lead_ = 0;
    int utf8_need_ = 0;
    unsigned char utf8_lo_ = 0x80, utf8_hi_ = 0xbf;
    std::string csi_;        // parameter and intermediate bytes of the control sequence
    bool csi_ctl_ = false;   // a control came inside it (the emulator carries it out)
    bool csi_long_ = false;  // too long to read
    bool str_osc_ = false;
    unsigned char str_prev_ = 0;

    bool alt_ = false;
    bool margins_normal_ = false;
    bool margins_alt_ = false;

    bool in_run_ = true;
    bool col0_ = false;  // the cursor is in the first column (a CR and nothing that moves it)
    // Offsets in pending where a line of the run starts in the first column, oldest first.
    std::deque<size_t> starts_;
    uint64_t elided_ = 0;
    std::string carry_;  // scratch for a compaction
};

}  // namespace tavro::pty
