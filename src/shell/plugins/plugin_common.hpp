#pragma once
// What every plugin shares: its command table entries. Plugins declare their arguments as the
// app's commands do (base/args.hpp) and read them with the plugin wording, kPluginArgs.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::shell::plugins {

using PluginHandler = std::function<Result<Json>(const Call&)>;

// A handler with the arguments it declares (null: it reads its call itself, and the page's call
// of it is written by hand).
struct DeclaredHandler {
    PluginHandler handler;
    DescribeArgs describe = nullptr;

    DeclaredHandler(PluginHandler h, DescribeArgs d) : handler(std::move(h)), describe(d) {}
    template <class F>
    requires std::is_constructible_v<PluginHandler, F> &&
        (!std::is_same_v<std::remove_cvref_t<F>, DeclaredHandler>)DeclaredHandler(F&& f)
        : handler(std::forward<F>(f)) {}
};

struct PluginCommand {
    PluginCommand(std::string n, DeclaredHandler h)
        : name(std::move(n)), handler(std::move(h.handler)), describe(h.describe) {}
    std::string name;  // "plugin:<plugin>|<command>"
    PluginHandler handler;
    DescribeArgs describe = nullptr;
};

using PluginCommands = std::vector<PluginCommand>;

inline std::string command_name(std::string_view plugin, std::string_view command) {
    std::string s = "plugin:";
    s.append(plugin).append("|").append(command);
    return s;
}

// A non-negative whole number, however the JSON holds it.
std::optional<uint64_t> as_u64(const Json& v);

// A whole number from 0 to T's largest, read as the plugins always have: any other value
// (negative, too large, not a number) is a type error ("invalid type: integer `-1`, expected
// u32").
template <class T>
struct Whole {
    T value{};
};

template <class T>
const char* ts_type(const Whole<T>*) {
    return "number";
}

template <class T>
Status read_arg(const Args& a, const char* key, Whole<T>& out) {
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>);
    const Json* v = TRY(a.required(key));
    const auto n = as_u64(*v);
    if (!n || *n > std::numeric_limits<T>::max()) {
        return a.type_error(key, *v, sizeof(T) == 4 ? "u32" : "u64");
    }
    out.value = static_cast<T>(*n);
    return {};
}

namespace detail {
// The argument type of a handler `F`: what its call operator takes.
template <class M>
struct PluginArg;
template <class C, class R, class A>
struct PluginArg<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
};
}  // namespace detail

// A handler of declared arguments (base/args.hpp): they are read with `policy`, and every
// argument error answered, before it runs.
//
//   add("join", with_args([](PathsArgs a) -> Result<Json> { return Json(path_join(a.paths)); }));
template <class F>
DeclaredHandler with_args(F handler, ArgsPolicy policy = kPluginArgs) {
    using A = typename detail::PluginArg<decltype(&F::operator())>::type;
    return {[handler = std::move(handler), policy](const Call& call) -> Result<Json> {
                return handler(TRY(Args(call, policy).read<A>()));
            },
            &describe_args<A, true>};
}

// A handler that reads its call itself, declared as taking `A` (what the page sends).
template <class A>
DeclaredHandler declared(PluginHandler handler) {
    return {std::move(handler), &describe_args<A, true>};
}

}  // namespace tavro::shell::plugins
