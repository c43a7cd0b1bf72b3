#pragma once
// Where each value of a JSON text lies, so that an edit can replace one value and keep every
// other byte of the file (the user's formatting, key order and unrelated settings) as it was.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::agent {

struct SpanNode {
    enum class Kind { Object, Array, Other };
    Kind kind = Kind::Other;
    size_t begin = 0, end = 0;  // the value's bytes [begin, end)
    struct Member {
        std::string key;       // decoded
        size_t key_begin = 0;  // the opening quote of the key
        size_t key_end = 0;    // after its closing quote
        std::unique_ptr<SpanNode> value;
    };
    std::vector<Member> members;                      // objects, in text order
    std::vector<std::unique_ptr<SpanNode>> elements;  // arrays

    // The last member with that key (as JSON readers take it), or null.
    const Member* find(std::string_view key) const;
};

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Spans of a text that is known to be valid JSON (check it with a JSON reader first);
// nothing when the scan fails anyway. A byte-order mark at the start is skipped (and kept:
// offsets count from the start of the text).
std::unique_ptr<SpanNode> scan_json(std::string_view text);

// A list of replacements of byte ranges, applied together.
class TextEdits {
  public:
    void replace(size_t begin, size_t end, std::string text);
    void insert(size_t at, std::string text) { replace(at, at, std::move(text)); }
    std::string apply(std::string_view original) const;
    bool empty() const { return edits_.empty(); }

  private:
    struct Edit {
        size_t begin, end;
        std::string text;
        size_t order;
    };
    std::vector<Edit> edits_;
};

}  // namespace tavro::agent
