/*
 * Reads typed arguments out of a command's JSON payload and turns a mismatch into an error naming
 * the key and the command. The read_arg overloads fetch a value through Args, check its type and
 * range, and store it in the caller's variable. Lookup goes mostly through required(), and the
 * error texts are wrapped by invalid(), so their form stays uniform. The policy given at
 * construction decides how nulls, byte payloads and type names are reported.
 */
#include "base/args.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro {

namespace {
const Json& no_payload() {
    // A null value is no object, so key lookups in it find nothing. It is static because a
    // reference to it is returned.
    static const Json none;
    return none;
}
}  // namespace

// A raw payload is replaced by the null value and remembered in raw_. The address of the call is
// kept for connection(), so the call must outlive this object.
Args::Args(const Call& call, ArgsPolicy policy)
    : call_(&call),
      command_(call.name),
      payload_(call.payload.raw ? no_payload() : call.payload.json),
      raw_(call.payload.raw),
      policy_(policy) {}

// For arguments without a call behind them; connection() then returns a null pointer.
Args::Args(std::string_view command, const Json& payload, ArgsPolicy policy)
    : command_(command), payload_(payload), policy_(policy) {}

const std::shared_ptr<Connection>& Args::connection() const {
    static const std::shared_ptr<Connection> none;
    return call_ ? call_->connection : none;
}

Error Args::invalid(const char* key, const std::string& detail) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail));
}

Error Args::missing(const char* key) const {
    // For key url of command open_url the full text reads "invalid args `url` for command
    // `open_url`: command open_url missing required key url".
    return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Error Args::type_error(const char* key, const Json& v, const char* expected) const {
    // The policy chooses between naming just the JSON type and describing the value itself.
    const std::string what = policy_.type_names_only ? v.type_name() : describe_json_value(v);
    return invalid(key, fmt::format("invalid type: {}, expected {}", what, expected));
}

// Treats null like an absent key and reports both as a null pointer, whereas required() tells them
// apart unless the policy says otherwise.
const Json* Args::find(std::string_view key) const {
    if (raw_ || !payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    if (it == payload_.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<const Json*> Args::required(const char* key) const {
    if (raw_ && policy_.bytes_payload_text) {
        return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call "
                                        "used a bytes payload",
                                        command_, key));
    }
    // end() stands in when the payload is no object, since a key lookup needs one; the test below
    // therefore repeats the object check.
    auto it = payload_.is_object() ? payload_.find(key) : payload_.end();
    if (!payload_.is_object() || it == payload_.end()) return missing(key);
    // Without this policy a null is handed on, and the caller's type check rejects it as a wrong
    // type.
    if (it->is_null() && policy_.null_is_missing) return missing(key);
    return &*it;
}

Result<uint64_t> Args::unsigned_int(const char* key, const Json& v, uint64_t max,
                                    const char* type_name) const {
    // A non-negative number may be stored as signed or unsigned, and both are accepted. The
    // unsigned test comes first so that values above the int64 range are not read as negative.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
        const auto n = v.get<uint64_t>();
        if (n > max) {
            return invalid(key,
                           fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
        }
        return n;
    }
    // Only negative integers arrive here. Fractions such as 2.5, and 2.0 too, fall through to the
    // type error.
    if (v.is_number_integer()) {
        return invalid(key, fmt::format("invalid value: integer `{}`, expected {}",
                                        v.get<int64_t>(), type_name));
    }
    return type_error(key, v, type_name);
}

Result<std::string> Args::string_of(const char* key, const Json& v) const {
    if (!v.is_string()) return type_error(key, v, "a string");
    const auto& s = v.get_ref<const std::string&>();
    if (s.find('\0') != std::string::npos) {
        return invalid(
            key,
            "invalid value: a string holding U+0000, expected a string without NUL characters");
    }
    return s;
}

Result<std::string> Args::str(const char* key) const {
    const Json* v = TRY(required(key));
    return string_of(key, *v);
}

// Same as str() except that a NUL character inside the text is accepted.
Result<std::string> Args::content(const char* key) const {
    const Json* v = TRY(required(key));
    if (!v->is_string()) return type_error(key, *v, "a string");
    return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_str(const char* key) const {
    std::optional<std::string> out;
    if (auto ok = read_arg(*this, key, out); !ok) return std::move(ok).take_error();
    return out;
}

Result<std::optional<bool>> Args::opt_bool(const char* key) const {
    std::optional<bool> out;
    if (auto ok = read_arg(*this, key, out); !ok) return std::move(ok).take_error();
    return out;
}

Result<int32_t> Args::i32(const char* key) const {
    const Json* v = TRY(required(key));
    // Has to precede the signed branch, because an unsigned number also counts as an integer:
    // 18446744073709551615 read as int64 would turn into -1 and pass the range check.
    if (v->is_number_unsigned()) {
        const auto n = v->get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return invalid(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        }
        return static_cast<int32_t>(n);
    }
    if (v->is_number_integer()) {
        const auto n = v->get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
            return invalid(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        }
        return static_cast<int32_t>(n);
    }
    return type_error(key, *v, "i32");
}

Result<uint64_t> Args::u64(const char* key) const {
    const Json* v = TRY(required(key));
    // The limit is the type's own maximum, so only a negative number or a wrong type can fail.
    return unsigned_int(key, *v, std::numeric_limits<uint64_t>::max(), "u64");
}

Result<std::vector<std::string>> Args::str_list(const char* key) const {
    const Json* v = TRY(required(key));
    if (!v->is_array()) return type_error(key, *v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v->size());
    // One bad element fails the whole list, and the error names the list's key, not the element's
    // position.
    for (const auto& e : *v) out.push_back(TRY(string_of(key, e)));
    return out;
}

Result<Json> Args::value(const char* key) const {
    // required() is sure to fail under this same condition, so taking its error is valid.
    if (raw_ && policy_.bytes_payload_text) return required(key).take_error();
    auto it = payload_.is_object() ? payload_.find(key) : payload_.end();
    if (!payload_.is_object() || it == payload_.end()) return missing(key);
    // A null is returned as a value here, even under the policy that treats null as missing.
    return *it;
}

// ---- member types ----

Status read_arg(const Args& a, const char* key, std::string& out) {
    // Assigned after the read has succeeded, so a failure leaves out untouched.
    out = TRY(a.str(key));
    return {};
}

Status read_arg(const Args& a, const char* key, bool& out) {
    const Json* v = TRY(a.required(key));
    if (!v->is_boolean()) return a.type_error(key, *v, "a boolean");
    out = v->get<bool>();
    return {};
}

Status read_arg(const Args& a, const char* key, uint16_t& out) {
    const Json* v = TRY(a.required(key));
    // The limit 0xffff is checked before the cast, so no bits are lost: 65535 passes, 65536 is an
    // error.
    out = static_cast<uint16_t>(TRY(a.unsigned_int(key, *v, 0xffff, "u16")));
    return {};
}

Status read_arg(const Args& a, const char* key, uint32_t& out) {
    const Json* v = TRY(a.required(key));
    out = static_cast<uint32_t>(TRY(a.unsigned_int(key, *v, 0xffffffffu, "u32")));
    return {};
}

Status read_arg(const Args& a, const char* key, uint64_t& out) {
    out = TRY(a.u64(key));
    return {};
}

Status read_arg(const Args& a, const char* key, int32_t& out) {
    out = TRY(a.i32(key));
    return {};
}

Status read_arg(const Args& a, const char* key, std::vector<std::string>& out) {
    out = TRY(a.str_list(key));
    return {};
}

Status read_arg(const Args& a, const char* key, std::map<std::string, std::string>& out) {
    const Json* v = TRY(a.required(key));
    if (!v->is_object()) return a.type_error(key, *v, "a map");
    // Cleared once the type is known to fit. A bad entry further on leaves the map partly filled,
    // so callers must not use it after an error.
    out.clear();
    for (auto it = v->begin(); it != v->end(); ++it) {
        // Names pass through string_of() too, so a NUL character is rejected in them just as in
        // the values.
        auto name = TRY(a.string_of(key, Json(it.key())));
        out[std::move(name)] = TRY(a.string_of(key, *it));
    }
    return {};
}

Status read_arg(const Args& a, const char* key, ContentText& out) {
    out.text = TRY(a.content(key));
    return {};
}

Status read_arg(const Args& a, const char* key, Path& out) {
    out = TRY(a.str(key));
    return {};
}

Status read_arg(const Args& a, const char* key, Json& out) {
    out = TRY(a.value(key));
    return {};
}

Status read_arg(const Args& a, const char* key, Bytes& out) {
    const Json* v = TRY(a.required(key));
    if (!v->is_array()) return a.type_error(key, *v, "a sequence");
    out.data.clear();
    out.data.reserve(v->size());
    for (const auto& e : *v) {
        // Numbers from 0 to 255 become one byte each; the cast keeps the bit pattern, so 200 is
        // stored as byte 0xC8. An error midway leaves the earlier bytes in place.
        out.data.push_back(static_cast<char>(TRY(a.unsigned_int(key, e, 0xff, "u8"))));
    }
    return {};
}

Status read_arg(const Args& a, const char* key, Channel& out) {
    const Json* v = TRY(a.required(key));
    if (!v->is_string()) return a.type_error(key, *v, "a string");
    const std::string s = v->get<std::string>();
    auto bad = [&] {
        return fail(
            fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", s,
                        kChannelPrefix));
    };
    if (!s.starts_with(kChannelPrefix)) return bad();
    const std::string_view digits = std::string_view(s).substr(kChannelPrefix.size());
    // The largest 32-bit value, 4294967295, has ten digits. Longer texts are refused before
    // parsing, even if they are padded with zeros.
    const auto id = digits.size() > 10 ? std::nullopt : text::parse_unsigned<uint32_t>(digits);
    if (!id) return bad();
    // The channel is given the connection of the call these arguments came from, which is null
    // when they were built without a call.
    out = Channel(a.connection(), *id);
    return {};
}

}  // namespace tavro
