/*
 * Turns a JSON text into a tree of byte ranges, and splices replacements into a text by such
 * offsets. The scan is recursive descent over a single cursor that only moves forward; a null node
 * or a false at any depth ends the whole scan with null. It checks less than a JSON reader does,
 * because numbers and literals are merely delimited. Edits are collected first and applied in one
 * pass, so their offsets always refer to the original text and need no adjusting for one another.
 */
#include "modules/agent/json_spans.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tavro::agent {

namespace {

class Scanner {
  public:
    Scanner(std::string_view t, size_t start) : t_(t), i_(start) {}

    std::unique_ptr<SpanNode> value() {
        ws();
        if (i_ >= t_.size()) return nullptr;
        auto node = std::make_unique<SpanNode>();
        node->begin = i_;
        const char c = t_[i_];
        if (c == '{') {
            node->kind = SpanNode::Kind::Object;
            const bool read = items('}', [&] {
                ws();
                SpanNode::Member m;
                m.key_begin = i_;
                auto key = string();
                if (!key) return false;
                m.key = std::move(*key);
                m.key_end = i_;
                ws();
                if (!peek(':')) return false;
                ++i_;
                m.value = value();
                if (!m.value) return false;
                // A repeated key is kept as a further member, so the spans of both stay available;
                // find settles which one counts.
                node->members.push_back(std::move(m));
                return true;
            });
            if (!read) return nullptr;
        } else if (c == '[') {
            node->kind = SpanNode::Kind::Array;
            const bool read = items(']', [&] {
                auto element = value();
                if (!element) return false;
                node->elements.push_back(std::move(element));
                return true;
            });
            if (!read) return nullptr;
        } else if (c == '"') {
            if (!string()) return nullptr;
        } else {
            // A number or a literal: up to the next delimiter.
            while (i_ < t_.size() && !is_ws(t_[i_]) && t_[i_] != ',' && t_[i_] != '}' &&
                   t_[i_] != ']') {
                ++i_;
            }
            // No byte was consumed, so a delimiter stands where a value belongs: in `[1,]` the
            // item after the comma starts at `]`.
            if (i_ == node->begin) return nullptr;
        }
        node->end = i_;
        return node;
    }

    bool at_end() {
        ws();
        return i_ == t_.size();
    }

  private:
    static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void ws() {
        while (i_ < t_.size() && is_ws(t_[i_])) ++i_;
    }
    bool peek(char c) const { return i_ < t_.size() && t_[i_] == c; }

    // The items of an object or an array, from its opening bracket to `close`: each read by
    // `item` (false: not JSON), commas between them.
    template <class Item>
    bool items(char close, Item item) {
        ++i_;
        ws();
        // Checked before the first item, because `item` fails on a closing bracket and `{}` or
        // `[]` would be refused.
        if (peek(close)) {
            ++i_;
            return true;
        }
        for (;;) {
            if (!item()) return false;
            ws();
            if (!peek(',')) break;
            ++i_;
        }
        if (!peek(close)) return false;
        ++i_;
        return true;
    }

    // A string token, decoded by the JSON reader.
    std::optional<std::string> string() {
        if (!peek('"')) return std::nullopt;
        // A backslash takes the byte after it along, so an escaped quote does not end the token.
        const size_t start = i_++;
        while (i_ < t_.size() && t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
        // Not `==`: a text that ends in a backslash leaves the cursor one past its size.
        if (i_ >= t_.size()) return std::nullopt;
        ++i_;
        // Both quotes are included, since the reader needs a complete JSON value.
        const auto decoded = nlohmann::json::parse(t_.substr(start, i_ - start), nullptr,
                                                   /*allow_exceptions=*/false);
        if (!decoded.is_string()) return std::nullopt;
        return decoded.get<std::string>();
    }

    std::string_view t_;
    size_t i_;
};

}  // namespace

const SpanNode::Member* SpanNode::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) return &*it;
    }
    return nullptr;
}

std::unique_ptr<SpanNode> scan_json(std::string_view text) {
    // JSON readers skip a UTF-8 byte-order mark at the start; the spans keep counting it.
    Scanner s(text, text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0);
    auto root = s.value();
    // Anything but whitespace after the root fails the scan, as in `{} x`.
    if (!root || !s.at_end()) return nullptr;
    return root;
}

void TextEdits::replace(size_t begin, size_t end, std::string text) {
    // The list's size before the push numbers the edits 0, 1, 2, which records the order of the
    // calls.
    edits_.push_back({begin, end, std::move(text), edits_.size()});
}

std::string TextEdits::apply(std::string_view original) const {
    // Ranges never overlap. At one position a removal comes after an insertion, and insertions
    // keep the order in which they were made.
    auto sorted = edits_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Edit& a, const Edit& b) {
        if (a.begin != b.begin) return a.begin < b.begin;
        const bool a_insert = a.begin == a.end, b_insert = b.begin == b.end;
        if (a_insert != b_insert) return a_insert;
        return a.order < b.order;
    });
    std::string out;
    size_t at = 0;
    for (const auto& e : sorted) {
        out.append(original.substr(at, e.begin - at));
        out.append(e.text);
        // `at` is the first original byte not yet handled. For "abcdef" with [2,4) replaced by "X"
        // and "Y" inserted at 2, the insertion sorts first and gives "abY", the replacement adds
        // "X" and moves `at` to 4, and the tail makes "abYXef".
        at = std::max(at, e.end);
    }
    out.append(original.substr(at));
    return out;
}

}  // namespace tavro::agent
