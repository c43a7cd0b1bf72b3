// Fuzz target of the argument reader: a JSON text (after a byte that picks the table's policy
// and whether the call came as raw bytes) is read into a few declared structs. Each outcome is
// checked against the rules written out the long way: a read succeeds exactly when every
// member's value is acceptable for its type, the values read are those sent, and a failure
// names the first key (in reading order) whose value is not, in its table's words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/text.hpp"

namespace {

using tavro::Args;
using tavro::ArgsPolicy;
using tavro::Json;

// Aborting makes a broken rule a crash, which the fuzzer reports with its input; unlike assert, it
// also works in builds with NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// Must agree with kScalars in keys, order and optional members. The comma operator runs the calls
// in `fields` from left to right, which fixes the key that a failure names when several values are
// bad.
struct Scalars {
    std::string a;
    tavro::Path b;
    std::optional<bool> c;
    uint16_t d = 0;
    std::optional<uint32_t> e;
    int32_t f = 0;
    std::optional<uint64_t> g;
    void fields(auto& x) {
        x("a", a), x("b", b), x("c", c), x("d", d), x("e", e), x("f", f), x("g", g);
    }
};

// Paired with kContainers in the same way. `e` is plain Json, the one required member here for
// which null is a value.
struct Containers {
    std::vector<std::string> a;
    std::optional<std::map<std::string, std::string>> b;
    std::optional<tavro::ContentText> c;
    tavro::Bytes d;
    Json e;
    std::optional<tavro::Channel> f;
    void fields(auto& x) { x("a", a), x("b", b), x("c", c), x("d", d), x("e", e), x("f", f); }
};

// These are rules for values, not C++ types: Str serves both std::string and Path, and Content
// differs from it in allowing a NUL character.
enum class Kind { Str, Bool, U16, U32, U64, I32, StrList, StrMap, Content, Bytes, Any, Channel };
struct Field {
    const char* key;
    Kind kind;
    bool optional;
};
constexpr Field kScalars[] = {{"a", Kind::Str, false}, {"b", Kind::Str, false},
                              {"c", Kind::Bool, true}, {"d", Kind::U16, false},
                              {"e", Kind::U32, true},  {"f", Kind::I32, false},
                              {"g", Kind::U64, true}};
constexpr Field kContainers[] = {{"a", Kind::StrList, false}, {"b", Kind::StrMap, true},
                                 {"c", Kind::Content, true},  {"d", Kind::Bytes, false},
                                 {"e", Kind::Any, false},     {"f", Kind::Channel, true}};

bool plain_string(const Json& v) {
    return v.is_string() && v.get_ref<const std::string&>().find('\0') == std::string::npos;
}

// Tells whether v is an integer from lo to hi. The unsigned branch can ignore lo because no caller
// passes one above zero.
bool whole_in(const Json& v, int64_t lo, uint64_t hi) {
    // This test must come first: is_number_integer is also true for unsigned values, and
    // 18446744073709551615 read as int64_t would turn into -1.
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= hi;
    if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        // Negative numbers skip the upper bound, since the cast would make -5 a huge number and
        // refuse it for I32.
        return n >= lo && (n < 0 || static_cast<uint64_t>(n) <= hi);
    }
    // Floating-point numbers end here, even whole ones such as 1.0.
    return false;
}

// Accepts the prefix followed by one to ten decimal digits whose value fits 32 bits. Ten digits
// cannot overflow n; 4294967296 passes the length test and is refused by the last line. Leading
// zeros count towards the ten.
bool channel_text(const Json& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    const std::string_view prefix = tavro::kChannelPrefix;
    if (s.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string digits = s.substr(prefix.size());
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n <= 0xffffffffu;
}

// Judges a value that is present. A null that gets this far is refused by every kind but Any.
bool acceptable(Kind k, const Json& v) {
    switch (k) {
        case Kind::Str:
            return plain_string(v);
        case Kind::Content:
            return v.is_string();
        case Kind::Bool:
            return v.is_boolean();
        case Kind::U16:
            return whole_in(v, 0, 0xffff);
        case Kind::U32:
            return whole_in(v, 0, 0xffffffffu);
        case Kind::U64:
            return whole_in(v, 0, std::numeric_limits<uint64_t>::max());
        case Kind::I32:
            return whole_in(v, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
        case Kind::StrList:
            if (!v.is_array()) return false;
            for (const auto& e : v)
                if (!plain_string(e)) return false;
            return true;
        case Kind::StrMap:
            if (!v.is_object()) return false;
            // Keys follow the same NUL rule as values, and one bad member refuses the whole map.
            // An empty map passes.
            for (auto it = v.begin(); it != v.end(); ++it)
                if (it.key().find('\0') != std::string::npos || !plain_string(*it)) return false;
            return true;
        case Kind::Bytes:
            if (!v.is_array()) return false;
            for (const auto& e : v)
                if (!whole_in(e, 0, 0xff)) return false;
            return true;
        case Kind::Any:
            return true;
        case Kind::Channel:
            return channel_text(v);
    }
    return false;
}

// The first key whose value is refused, or nothing when the whole struct reads.
template <size_t N>
std::optional<const Field*> first_refused(const Field (&fields)[N], const Json& payload, bool raw,
                                          const ArgsPolicy& policy) {
    // Walks the table in reading order and returns a pointer into it, so the caller knows both the
    // key and its kind.
    for (const Field& f : fields) {
        // Stays null for a raw call or a payload that is not an object; the first required member,
        // `a` in both tables, is then the one refused.
        const Json* v = nullptr;
        if (!raw && payload.is_object()) {
            auto it = payload.find(f.key);
            if (it != payload.end()) v = &*it;
        }
        // A value of any type takes null as a value; only its absence is missing.
        const bool null_absent = f.kind != Kind::Any && (f.optional || policy.null_is_missing);
        // An optional member given as null is skipped. For a required one, the policy does not
        // change which key is refused: null is either missing here or unacceptable below.
        const bool absent = !v || (v->is_null() && null_absent);
        if (absent) {
            if (f.optional) continue;
            return &f;
        }
        if (!acceptable(f.kind, *v)) return &f;
    }
    return std::nullopt;
}

// Call this only after a successful read: `at` throws if the key is missing, and the value must be
// a string.
bool same_member(const Json& payload, const char* key, const std::string& got) {
    return payload.at(key).get_ref<const std::string&>() == got;
}

void check_error(const std::string& error, const Field& f, bool raw) {
    // Messages can quote parts of the input, so they must still be valid UTF-8.
    check(tavro::text::is_valid_utf8(error));
    // A bad channel value may be reported in either of two wordings. A raw call has no value to
    // quote, so it must use the general one.
    if (f.kind == Kind::Channel && !raw) {
        check(error.starts_with("invalid channel value `") ||
              error.starts_with("invalid args `f` for command `fuzz`: "));
        return;
    }
    check(error.starts_with(std::string("invalid args `") + f.key + "` for command `fuzz`: "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr ArgsPolicy kPolicies[] = {tavro::kCommandArgs, tavro::kPluginArgs,
                                               tavro::kWindowArgs, tavro::kEventArgs};
    // The two lowest bits pick the policy and the next one the raw form, so they vary
    // independently. A first byte of 6 gives 6 % 4 = 2, kWindowArgs, and 6 & 4 is set, so the call
    // is raw.
    const ArgsPolicy policy = kPolicies[data[0] % 4];
    const bool raw = data[0] & 4;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    tavro::Call call;
    call.name = "fuzz";
    if (raw) {
        call.payload.raw = true;
        call.payload.bytes = std::string(text);
    } else {
        // With exceptions off, a text that is not JSON gives a discarded value, and the run ends
        // since there is no call to make.
        call.payload.json = Json::parse(text, nullptr, false);
        if (call.payload.json.is_discarded()) return 0;
    }
    const Args args(call, policy);
    const Json& p = call.payload.json;

    auto s = args.read<Scalars>();
    auto want = first_refused(kScalars, p, raw, policy);
    // Holds in both directions: the reader may neither refuse what the rules accept nor accept
    // what they refuse.
    check(s.ok() == !want);
    if (!s.ok()) {
        check_error(s.error(), **want, raw);
    } else {
        check(same_member(p, "a", s->a) && same_member(p, "b", s->b));
        // `p` is const, so its operator[] needs a key that exists; `contains` guards the optional
        // one.
        check(s->c.has_value() == (p.contains("c") && !p["c"].is_null()));
        if (s->c) check(*s->c == p["c"].get<bool>());
        // Comparing as JSON compares numbers by value, so a signed 5 equals the unsigned 5 that
        // the parser stored. It would also expose a number cut to a narrower type.
        check(Json(s->d) == p["d"] && Json(s->f) == p["f"]);
        if (s->e) check(Json(*s->e) == p["e"]);
        if (s->g) check(Json(*s->g) == p["g"]);
    }

    auto c = args.read<Containers>();
    // `want` now points into kContainers, so it has to be computed again before c is judged.
    want = first_refused(kContainers, p, raw, policy);
    check(c.ok() == !want);
    if (!c.ok()) {
        check_error(c.error(), **want, raw);
    } else {
        check(Json(c->a) == p["a"]);
        if (c->b) check(Json(*c->b) == p["b"]);
        if (c->c) check(c->c->text == p["c"].get_ref<const std::string&>());
        // Equal sizes are checked first, which keeps the index into the JSON array in range below.
        check(c->d.data.size() == p["d"].size());
        // The cast to uint8_t matters where char is signed: byte 200 would otherwise be -56 and
        // never match.
        for (size_t i = 0; i < c->d.data.size(); ++i)
            check(static_cast<uint8_t>(c->d.data[i]) == p["d"][i].get<uint64_t>());
        // The key must exist after a successful read, but its value may be null, which has to come
        // back as null.
        check(c->e == p["e"]);
    }
    return 0;
}
