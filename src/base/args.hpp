#pragma once
// Reads a command's arguments from its call. Every argument error text a page can see is worded
// here, once:
//   "invalid args `{key}` for command `{name}`: command {name} missing required key {key}"
//   "invalid args `{key}` for command `{name}`: invalid type: {what}, expected {type}"
//   "invalid args `{key}` for command `{name}`: invalid value: integer `{n}`, expected {type}"
//   "invalid args `{key}` for command `{name}`: invalid value: a string holding U+0000,
//    expected a string without NUL characters"
//   "invalid args `{key}` for command `{name}`: command {name} expected a value for key {key}
//    but the IPC call used a bytes payload"
//
// A command declares its arguments once, as a struct whose `fields` lists the keys in reading
// order, and reads them in one call:
//
//   struct ResizeArgs {
//       uint32_t id;
//       uint16_t cols, rows;
//       void fields(auto& f) { f("id", id), f("cols", cols), f("rows", rows); }
//   };
//   auto a = TRY(args.read<ResizeArgs>());
//
// A member's type says how it is read: std::string, bool, uint16_t, uint32_t, uint64_t, int32_t,
// std::vector<std::string>, std::map<std::string, std::string>, ContentText, Json (any value),
// Channel, Bytes (an array of byte values), and std::optional of any of them (absent or null:
// nothing). Another type is read by a `Status read_arg(const Args&, const char* key, T& out)`
// found next to it (the workspace module reads WorkspaceEnv so).
//
// No string read here holds U+0000 (names, paths, values, list items, map keys and values):
// they end up in C APIs, argv and file names, where a NUL would silently cut them short. Only
// a string that carries content opts in by its type, ContentText (or Args::content).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro {

// How one table of commands words its argument errors. The tables keep the texts their pages
// have always seen; the wording itself lives only here.
struct ArgsPolicy {
    bool null_is_missing = false;    // a null value reads as a missing key
    bool bytes_payload_text = true;  // a raw payload names itself (else its keys are missing)
    bool type_names_only = false;    // a type error names the JSON type ("number"), not the value
};
// The application's commands.
inline constexpr ArgsPolicy kCommandArgs{};
// "plugin:…" commands.
inline constexpr ArgsPolicy kPluginArgs{true, false, false};
// "plugin:window|…" commands.
inline constexpr ArgsPolicy kWindowArgs{true, false, true};
// "plugin:event|…" commands.
inline constexpr ArgsPolicy kEventArgs{false, false, true};

// Raw bytes sent as an array of numbers 0..255.
struct Bytes {
    std::string data;
};

// A string that carries content, passed on as bytes (a file's text, a message a program
// reads, a terminal's text): it may hold U+0000.
struct ContentText {
    std::string text;
};

// A path as the page names it (of this machine or of the call's workspace). Read as a string
// without U+0000; the kernel would cut a path at the first NUL and act on another file.
struct Path : std::string {
    using std::string::string;
    Path() = default;
    Path(std::string s) : std::string(std::move(s)) {}
};

class Args {
  public:
    explicit Args(const Call& call, ArgsPolicy policy = kCommandArgs);
    // A JSON object read for the command `command` (arguments that travel inside other ones).
    Args(std::string_view command, const Json& payload, ArgsPolicy policy = kCommandArgs);

    // The declared arguments of a command, read in the order of its `fields`.
    template <class T>
    Result<T> read() const;

    // The member, or nothing when it is absent or null (or the payload has no members).
    const Json* find(std::string_view key) const;

    Result<std::string> str(const char* key) const;
    // A string that carries content: U+0000 allowed.
    Result<std::string> content(const char* key) const;
    Result<std::optional<std::string>> opt_str(const char* key) const;
    Result<std::optional<bool>> opt_bool(const char* key) const;
    Result<int32_t> i32(const char* key) const;
    Result<uint64_t> u64(const char* key) const;
    Result<std::vector<std::string>> str_list(const char* key) const;
    // Any JSON value, null included; only a missing key is an error.
    Result<Json> value(const char* key) const;

    // The member a required key names; the missing-key error otherwise.
    Result<const Json*> required(const char* key) const;
    // `v` (the member `key` names, or a value inside it) as a string without U+0000; the type
    // or value error under `key` otherwise. Readers of nested objects take their strings so.
    Result<std::string> string_of(const char* key, const Json& v) const;

    Error missing(const char* key) const;
    Error type_error(const char* key, const Json& v, const char* expected) const;
    Error invalid(const char* key, const std::string& detail) const;
    // A whole number in [0, max], else the range or type error naming `type_name` ("u16").
    Result<uint64_t> unsigned_int(const char* key, const Json& v, uint64_t max,
                                  const char* type_name) const;

    const std::string& command() const { return command_; }
    // The call read, with its headers and raw payload; null for a nested object.
    const Call* call() const { return call_; }
    const std::shared_ptr<Connection>& connection() const;

  private:
    const Call* call_ = nullptr;
    std::string command_;
    const Json& payload_;
    bool raw_ = false;
    ArgsPolicy policy_;
};

// How each member type is read (see the file comment).
Status read_arg(const Args& a, const char* key, std::string& out);
Status read_arg(const Args& a, const char* key, bool& out);
Status read_arg(const Args& a, const char* key, uint16_t& out);
Status read_arg(const Args& a, const char* key, uint32_t& out);
Status read_arg(const Args& a, const char* key, uint64_t& out);
Status read_arg(const Args& a, const char* key, int32_t& out);
Status read_arg(const Args& a, const char* key, std::vector<std::string>& out);
Status read_arg(const Args& a, const char* key, std::map<std::string, std::string>& out);
Status read_arg(const Args& a, const char* key, Json& out);
Status read_arg(const Args& a, const char* key, Channel& out);
Status read_arg(const Args& a, const char* key, Bytes& out);
Status read_arg(const Args& a, const char* key, ContentText& out);
Status read_arg(const Args& a, const char* key, Path& out);

template <class T>
Status read_arg(const Args& a, const char* key, std::optional<T>& out) {
    if (!a.find(key)) {
        out.reset();
        return {};
    }
    T value{};
    if (auto ok = read_arg(a, key, value); !ok) return ok;
    out = std::move(value);
    return {};
}

template <class T>
Result<T> Args::read() const {
    T out{};
    Status status;
    auto field = [&](const char* key, auto& member) {
        if (status) status = read_arg(*this, key, member);
    };
    out.fields(field);
    if (!status) return std::move(status).take_error();
    return out;
}

// A command without arguments.
struct NoArgs {
    void fields(auto&) {}
};

// What the page sends for each member, as TypeScript: the page's typed wrappers are generated
// from the same `fields` the reader uses, so a renamed key fails the page's build.
struct ArgDoc {
    std::string key;
    std::string ts;         // the TypeScript type of the value; empty: not sent in the body
    bool optional = false;  // absent or null reads as nothing
    std::string fallback;   // a TypeScript expression sent when the page gives none
};

inline const char* ts_type(const std::string*) {
    return "string";
}
inline const char* ts_type(const Path*) {
    return "string";
}
inline const char* ts_type(const ContentText*) {
    return "string";
}
inline const char* ts_type(const bool*) {
    return "boolean";
}
inline const char* ts_type(const uint16_t*) {
    return "number";
}
inline const char* ts_type(const uint32_t*) {
    return "number";
}
inline const char* ts_type(const uint64_t*) {
    return "number";
}
inline const char* ts_type(const int32_t*) {
    return "number";
}
inline const char* ts_type(const std::vector<std::string>*) {
    return "string[]";
}
inline const char* ts_type(const std::map<std::string, std::string>*) {
    return "Record<string, string>";
}
inline const char* ts_type(const Json*) {
    return "unknown";
}
inline const char* ts_type(const Channel*) {
    return "Channel<any>";
}
inline const char* ts_type(const Bytes*) {
    return "number[]";
}
// A member read from elsewhere in the call (a header, a raw body) has the type nullptr: its
// command keeps a page call written by hand.
// No value the page must send: a type with a fallback names it by an overload of its own.
inline const char* ts_fallback(const void*) {
    return nullptr;
}

namespace detail {
template <class T>
struct Optional : std::false_type {
    using type = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
    using type = T;
};
}  // namespace detail

// `Unnamed`: a member type without a page type is allowed, and leaves its command's page call
// written by hand (the plugins); otherwise every member type must have one.
template <class T, bool Unnamed = false>
std::vector<ArgDoc> describe_args() {
    T declared{};
    std::vector<ArgDoc> out;
    auto field = [&](const char* key, auto& member) {
        using M = std::remove_cvref_t<decltype(member)>;
        using V = typename detail::Optional<M>::type;
        const char* ts = nullptr;
        if constexpr (!Unnamed || requires { ts_type(static_cast<const V*>(nullptr)); }) {
            ts = ts_type(static_cast<const V*>(nullptr));
        }
        ArgDoc doc{key, ts ? ts : "", detail::Optional<M>::value, {}};
        if (const char* fb = ts_fallback(static_cast<const V*>(nullptr))) doc.fallback = fb;
        out.push_back(std::move(doc));
    };
    declared.fields(field);
    return out;
}

// A command's declared arguments, described when asked (the page's wrappers are rendered from
// them); null for a command that reads its call itself.
using DescribeArgs = std::vector<ArgDoc> (*)();

}  // namespace tavro
