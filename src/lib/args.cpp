/*
 * Turns the untyped payload of one page call into checked C++ values, or into an error that names
 * the key and the command. A typed reader finds its member through `required` or `optional`,
 * checks the JSON type, converts it, and leaves the wording of failures to `type_error` and
 * `invalid`. The readers keep no state of their own and look into the call they refer to, which
 * must outlive them. The header parser at the end stands apart and answers nothing in place of an
 * error.
 */
#include "lib/args.hpp"

#include <limits>

#include <fmt/format.h>

#include "lib/text.hpp"

namespace tavro {

// The prefix goes ahead of every detail, so a missing `k` on `git_log` reads "invalid args `k` for
// command `git_log`: command git_log missing required key k".
Error Args::invalid(const char* key, const std::string& detail) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, detail));
}

Error Args::type_error(const char* key, const Json& v, const char* expected) const {
    return invalid(key, fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

// A null member counts as found here, unlike in `optional`, so `str` on a null fails as a type
// error and not as a missing key.
Result<const Json*> Args::required(const char* key) const {
    if (call_.payload.raw) {
        return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call "
                                        "used a bytes payload",
                                        call_.name, key));
    }
    const Json& p = call_.payload.json;
    auto it = p.is_object() ? p.find(key) : p.end();
    if (!p.is_object() || it == p.end()) {
        return invalid(key, fmt::format("command {} missing required key {}", call_.name, key));
    }
    // Points into the call's own payload, so it is valid only while that payload lives unchanged.
    return &*it;
}

// Folds four cases into nullptr: a bytes payload, a payload that is no object, an absent key and a
// null. The opt_ readers thus give an empty optional for a bytes payload, where `required` reports
// an error.
const Json* Args::optional(const char* key) const {
    const Json& p = call_.payload.json;
    if (call_.payload.raw || !p.is_object()) return nullptr;
    auto it = p.find(key);
    if (it == p.end() || it->is_null()) return nullptr;
    return &*it;
}

template <class T>
Result<T> Args::unsigned_int(const char* key, const Json& v, const char* type_name) const {
    // A non-negative number may be held as signed or unsigned, so both pass. Comparing at 64 bits
    // comes before the narrowing cast, which would wrap: 65536 read as a u16 is refused here and
    // does not become 0.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
        const auto n = v.get<uint64_t>();
        if (n > std::numeric_limits<T>::max()) {
            return invalid(key, fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
        }
        return static_cast<T>(n);
    }
    // Only negative integers get this far, and they are printed as signed. Fractions fall through
    // to the type error, even 3.0, which is held as a floating-point number.
    if (v.is_number_integer()) {
        return invalid(key, fmt::format("invalid value: integer `{}`, expected {}",
                                        v.get<int64_t>(), type_name));
    }
    return type_error(key, v, type_name);
}

Result<std::string> Args::str(const char* key) const {
    TAVRO_TRY(v, required(key));
    if (!v->is_string()) return type_error(key, *v, "a string");
    return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_str(const char* key) const {
    const Json* v = optional(key);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return type_error(key, *v, "a string");
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> Args::boolean(const char* key) const {
    TAVRO_TRY(v, required(key));
    if (!v->is_boolean()) return type_error(key, *v, "a boolean");
    return v->get<bool>();
}

Result<std::optional<bool>> Args::opt_bool(const char* key) const {
    const Json* v = optional(key);
    if (!v) return std::optional<bool>();
    if (!v->is_boolean()) return type_error(key, *v, "a boolean");
    return std::optional<bool>(v->get<bool>());
}

Result<uint16_t> Args::u16(const char* key) const {
    TAVRO_TRY(v, required(key));
    return unsigned_int<uint16_t>(key, *v, "u16");
}

Result<uint32_t> Args::u32(const char* key) const {
    TAVRO_TRY(v, required(key));
    return unsigned_int<uint32_t>(key, *v, "u32");
}

Result<std::optional<uint64_t>> Args::opt_n(const char* key) const {
    const Json* v = optional(key);
    if (!v) return std::optional<uint64_t>();
    TAVRO_TRY(n, unsigned_int<uint64_t>(key, *v, "u64"));
    return std::optional<uint64_t>(n);
}

Result<std::optional<uint32_t>> Args::opt_u32(const char* key) const {
    const Json* v = optional(key);
    if (!v) return std::optional<uint32_t>();
    TAVRO_TRY(n, unsigned_int<uint32_t>(key, *v, "u32"));
    return std::optional<uint32_t>(n);
}

Result<std::vector<std::string>> Args::str_list(const char* key) const {
    TAVRO_TRY(v, required(key));
    if (!v->is_array()) return type_error(key, *v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        if (!e.is_string()) return type_error(key, e, "a string");
        out.push_back(e.get<std::string>());
    }
    return out;
}

Result<std::optional<std::vector<std::string>>> Args::opt_str_list(const char* key) const {
    using List = std::vector<std::string>;
    const Json* v = optional(key);
    if (!v) return std::optional<List>();
    // An empty string still gives a list with one empty entry, while an empty array gives a list
    // that is present but has no entries.
    if (v->is_string()) return std::optional<List>(List{v->get<std::string>()});
    if (!v->is_array()) return type_error(key, *v, "a sequence");
    List out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        if (!e.is_string()) return type_error(key, e, "a string");
        out.push_back(e.get<std::string>());
    }
    return std::optional<List>(std::move(out));
}

Result<std::optional<std::map<std::string, std::string>>> Args::opt_map(const char* key) const {
    using Map = std::map<std::string, std::string>;
    const Json* v = optional(key);
    if (!v) return std::optional<Map>();
    if (!v->is_object()) return type_error(key, *v, "a map");
    Map out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        // A null inside the map is an error, unlike a null in place of the whole map.
        if (!it->is_string()) return type_error(key, *it, "a string");
        out[it.key()] = it->get<std::string>();
    }
    return std::optional<Map>(std::move(out));
}

Result<std::optional<std::string>> Args::opt_bytes(const char* key) const {
    const Json* v = optional(key);
    if (!v) return std::optional<std::string>();
    if (!v->is_array()) return type_error(key, *v, "a sequence");
    std::string out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        // Elements outside 0 to 255 fail the read, so the cast below loses no bits: 200 is stored
        // as byte 0xC8.
        TAVRO_TRY(b, unsigned_int<uint8_t>(key, e, "u8"));
        out.push_back(static_cast<char>(b));
    }
    return std::optional<std::string>(std::move(out));
}

Result<Json> Args::value(const char* key) const {
    TAVRO_TRY(v, required(key));
    return *v;
}

Result<workspace::WorkspaceEnv> Args::workspace(const char* key) const {
    const Json* v = optional(key);
    if (!v) return workspace::WorkspaceEnv::local();
    auto env = workspace::workspace_env_from_json(*v);
    if (!env) return invalid(key, env.error());
    // This error is passed on as it came, without the key and command prefix that a malformed
    // value gets above.
    if (auto ok = workspace::require_wsl_available(*env); !ok) return ok.take_error();
    return env;
}

Result<shell::Channel> Args::channel(const char* key) const {
    TAVRO_TRY(v, required(key));
    if (!v->is_string()) return type_error(key, *v, "a string");
    const std::string s = v->get<std::string>();
    auto bad = [&] {
        return fail(fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format",
                                s, shell::kChannelPrefix));
    };
    if (!s.starts_with(shell::kChannelPrefix)) return bad();
    const std::string digits = s.substr(shell::kChannelPrefix.size());
    // Ten digits are enough for 4294967295 and keep `stoull` from overflowing and throwing. The
    // digit test shuts out signs and spaces that `stoull` would accept. Ten-digit numbers above
    // the limit, such as 4294967296, are caught below.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return bad();
    }
    const uint64_t id = std::stoull(digits);
    if (id > std::numeric_limits<uint32_t>::max()) return bad();
    return shell::Channel(call_.connection, static_cast<uint32_t>(id));
}

std::optional<uint32_t> parse_pty_id_header(const std::map<std::string, std::string>& headers) {
    auto it = headers.find("x-pty-id");
    if (it == headers.end()) return std::nullopt;
    std::string_view v = it->second;
    for (char c : v) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    // One plus is dropped before the length test, so it does not use up one of the ten digits. A
    // lone "+" is then refused as empty, and "++5" fails in the digit loop.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 10) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        // Ten digits at most keep this within 9999999999, far below the 64-bit limit, so the range
        // check after the loop sees the true number.
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(n);
}

}  // namespace tavro
